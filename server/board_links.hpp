#pragma once

// The addresses of the leaderboard's pages and of a player's own: built for links, and read
// back from a request's target. A name travels percent-encoded in one path segment.

#include "server/board.hpp"

#include <optional>
#include <string>
#include <string_view>

// A player's page and its JSON twin: /spiller/NAME and /api/player/NAME.
inline constexpr const char* kPlayerPagePrefix = "/spiller/";
inline constexpr const char* kPlayerApiPrefix = "/api/player/";
// Rows on one page of the HTML table.
inline constexpr int kBoardPageRows = 50;

// What a request asked of a period's table; `given` is false when it named neither period nor
// offset (today's request, answered as before).
struct BoardQuery {
  Period period = Period::All;
  int offset = 0;
  int limit = kBoardPageRows;
  bool given = false;
};

// The query's period, offset and limit (`defaultLimit` when absent, 1 to `maxLimit`); nothing
// and the reason ("bad period", "bad offset", "bad limit") when one is not a single valid value.
std::optional<BoardQuery> readBoardQuery(std::string_view query, int defaultLimit, int maxLimit,
                                         std::string& reason);

// The name a player route's target names after `prefix`, as stored (normalised); nothing when
// the segment is empty, holds a slash or a broken escape, is "." or "..", or decodes to no name
// a player could have.
std::optional<std::string> playerNameOf(std::string_view target, std::string_view prefix);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncode(std::string_view text);

// Links, ready for an href (already HTML-safe).
std::string boardHref(Period period, int offset);
std::string playerHref(std::string_view name);

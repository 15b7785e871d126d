#pragma once

// The JSON the score server answers with. Compact, without blanks: the game
// searches the reply for "ok":true and for "plass": and "totalt": as text.

#include "server/board.hpp"
#include "server/records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";

// {"ok":true,"plass":P,"totalt":T}
std::string acceptedJson(const Standing& standing);

// {"ok":false,"error":"<reason>"}
std::string refusalJson(std::string_view reason);

// {"ok":true,"totalt":T,"spillere":[{"plass":1,"navn":"...","score":S,"tid":"..."},...]}
std::string topPlayersJson(const std::vector<PlayerBest>& players, std::int64_t totalPlayers);

// Today's reply with the page's place in its period's table after it:
// {"ok":true,"totalt":T,"spillere":[...],"period":"week","offset":O,"limit":L}
std::string boardPageJson(const BoardPage& page, Period period, int offset, int limit);

// One player's own view: {"ok":true,"navn":"...","perioder":{"day":{"plass":P,"totalt":T,"score":S,
// "tid":"...","verifisert":V,"reprise":"..."},...},"spill":[{"id":I,"score":S,"tid":"...",...},...]}.
// A period without a game of the player's has place and score 0 and no time.
std::string playerViewJson(const PlayerView& view);

// Where a verified game's replay is downloaded: /replay/ID.frostlyn-replay.
std::string replayPath(std::int64_t gameId);

// A JSON string literal, quotes included; <, > and & escaped too so no reader takes it for markup.
std::string jsonString(std::string_view text);

// "2025-01-31T12:00:00Z" and "2025-01-31", in UTC.
std::string utcTimestamp(std::int64_t seconds);
std::string utcDate(std::int64_t seconds);

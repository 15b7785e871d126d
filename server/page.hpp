#pragma once

// The leaderboard's pages: plain HTML rendered on the server, no scripts, and a layout that
// reads on a phone as well as on a desktop. The table by period a page at a time, and each
// player's own page.

#include "server/board.hpp"
#include "server/records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kHtmlContentType = "text/html; charset=utf-8";
// Nothing but the page's own inline style may load or run.
inline constexpr const char* kPagePolicy = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
                                           "form-action 'none'; frame-ancestors 'none'";

// One page of a period's table, its rows starting after `offset` others, with links to the
// other periods and to the pages before and after it.
std::string renderBoardPage(const BoardPage& page, Period period, int offset);

// A player's best and place in each period and the most recent games.
std::string renderPlayerPage(const PlayerView& view);

// Text made safe for an HTML element or a quoted attribute.
std::string escapeHtml(std::string_view text);

// --- Pieces both pages share

// The document up to and including the heading, with this title (already HTML-safe).
std::string pageHead(std::string_view title);
std::string pageFoot();
// The links to each period's table; `current` is marked as the page the reader is on.
std::string periodNav(const Period* current);
// The page's words for a period: "DENNE UKA" on a link, "denne uka" in a sentence.
std::string_view periodLabel(Period period);
std::string_view periodPhrase(Period period);
// The cell of a replay's download link, empty when the game is not verified.
std::string replayCell(bool verified, std::int64_t gameId);

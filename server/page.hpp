#pragma once

// The leaderboard page: plain HTML rendered on the server, no scripts, and a
// layout that reads on a phone as well as on a desktop.

#include "server/records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kHtmlContentType = "text/html; charset=utf-8";
// Nothing but the page's own inline style may load or run.
inline constexpr const char* kPagePolicy = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
                                           "form-action 'none'; frame-ancestors 'none'";

// The page for the given rows and the number of all players.
std::string renderLeaderboardPage(const std::vector<PlayerBest>& players, std::int64_t totalPlayers);

// Text made safe for an HTML element or a quoted attribute.
std::string escapeHtml(std::string_view text);

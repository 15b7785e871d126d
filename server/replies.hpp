#pragma once

// The JSON the score server answers with. Compact, without blanks: the game
// searches the reply for "ok":true and for "plass": and "totalt": as text.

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

// Where a verified game's replay is downloaded: /replay/ID.frostlyn-replay.
std::string replayPath(std::int64_t gameId);

// A JSON string literal, quotes included; <, > and & escaped too so no reader takes it for markup.
std::string jsonString(std::string_view text);

// "2025-01-31T12:00:00Z" and "2025-01-31", in UTC.
std::string utcTimestamp(std::int64_t seconds);
std::string utcDate(std::int64_t seconds);

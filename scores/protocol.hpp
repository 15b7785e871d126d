#pragma once

// The score protocol's names and limits: one definition shared by the game's
// client and the score server, so the two cannot drift apart.

#include <cstddef>
#include <cstdint>

// --- The request
inline constexpr const char* kSubmitPath = "/highscores.php";
inline constexpr const char* kUserAgent = "FrostlynClient/1.0";
inline constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
// The form's fields, in the order the game sends them.
inline constexpr const char* kFieldApiKey = "api_key";
inline constexpr const char* kFieldGame = "spill";
inline constexpr const char* kFieldScore = "score";
inline constexpr const char* kFieldName = "navn";
inline constexpr const char* kGameId = "frostlyn";
// Built-in API key: eight capital letters and four digits, so encoding leaves it unchanged.
inline constexpr const char* kDefaultApiKey = "NORDLYST2718";

// --- The reply
inline constexpr const char* kSuccessMarker = "\"ok\":true"; // no blank after the colon
inline constexpr const char* kPlaceKey = "plass";
inline constexpr const char* kTotalKey = "totalt";

// --- Limits a server keeps (the game's names are shorter, its scores never negative in play)
inline constexpr std::size_t kMaxNameBytes = 64;
inline constexpr std::int32_t kMaxScore = INT32_MAX;
inline constexpr std::size_t kMaxSubmitBodyBytes = 4 * 1024;

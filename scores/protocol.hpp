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

// --- Sessions and replays
inline constexpr const char* kSessionPath = "/session";
inline constexpr const char* kFieldSession = "okt"; // the session id, in an upload
inline constexpr const char* kFieldReplay =
    "reprise"; // the replay file, base64url without padding, in an upload
inline constexpr const char* kFieldReceipt = "kvittering"; // the upload's receipt, in the named submission
inline constexpr const char* kSessionKey = "okt"; // reply of /session: the id (32 lowercase hex digits)
inline constexpr const char* kRandomStateKey = "tilstand"; // reply of /session: the random state, 1 .. 2^32-1
inline constexpr const char* kLifetimeKey = "gyldig";      // reply of /session: seconds the session lives
inline constexpr const char* kReceiptKey = "kvittering"; // reply of an upload: its receipt (32 lowercase hex)
inline constexpr const char* kVerifiedKey =
    "verifisert";                                  // reply of an upload or named submission: true/false
inline constexpr const char* kReasonKey = "grunn"; // reply of a refusal (422): why, in plain words

// --- Limits a server keeps (the game's names are shorter, its scores never negative in play)
inline constexpr std::size_t kMaxNameBytes = 64;
inline constexpr std::int32_t kMaxScore = INT32_MAX;
inline constexpr std::size_t kMaxSubmitBodyBytes = 4 * 1024;

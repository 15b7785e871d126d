#pragma once

// The plain records the score server stores and shows.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// The schema this release writes. Every back-end numbers its versions alike: SQLite
// keeps the database's own in PRAGMA user_version, PostgreSQL in a schema_version table.
inline constexpr int kSchemaVersion = 5;

// One accepted game.
struct GameRecord {
  std::string name;          // the player: these exact UTF-8 bytes
  std::int32_t score = 0;    // 0 to kMaxScore
  std::int64_t playedAt = 0; // seconds since 1970-01-01 UTC
  std::string replay{};      // its replay as uploaded (base64url), empty when none came
  bool verified = false;     // the server played the replay to this score
  bool withSession = false;  // and it passed the session's checks
};

// Where a player stands after a game.
struct Standing {
  std::int32_t place = 0; // 1 + the players whose best is strictly higher
  std::int32_t total = 0; // players with at least one game
};

// A count the database gives as 64 bits, held by the records' 32-bit fields; more than
// 2147483647 players cannot be told apart anyway.
inline std::int32_t clampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// One row of the leaderboard.
struct PlayerBest {
  std::int32_t place = 0; // as Standing::place: ties share the better place
  std::string name;
  std::int32_t best = 0;
  std::int64_t bestAt = 0;   // when the best was first reached, seconds since 1970 UTC
  std::int64_t bestGame = 0; // the game that set the best
  bool verified = false;     // that game's replay was played to its score
};

// --- Trusted scores: sessions, receipts and refused uploads (schema 3)

// A session handed out by POST /session; used at most once.
struct SessionRecord {
  std::string id; // 32 lowercase hex digits
  std::uint32_t randomState = 0;
  std::string client;        // the rate-limit key of the address that asked
  std::int64_t issuedMs = 0; // milliseconds since 1970 UTC
  std::int64_t expiresMs = 0;
};

// An upload that passed verification, waiting for its named submission.
struct ReceiptRecord {
  std::string id; // 32 lowercase hex digits
  std::int32_t score = 0;
  std::string replay; // base64url, as uploaded
  bool withSession = false;
  std::int64_t expiresMs = 0;
};

// How a store operation on sessions and receipts ended: done, refused by the data (a session
// unknown or used, a replay seen before ...), or failed (storage).
enum class StoreOutcome { Done, Refused, Failed };

// An upload the server refused, kept with its reason (never ranked).
struct RefusedUpload {
  std::int64_t at = 0; // seconds since 1970 UTC
  std::string client;
  std::int32_t score = 0;
  std::int64_t replayBytes = 0;
  std::string reason;
};

#pragma once

// The plain records the score server stores and shows.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

// The schema this release writes. Every back-end numbers its versions alike: SQLite
// keeps the database's own in PRAGMA user_version, PostgreSQL in a schema_version table.
inline constexpr int kSchemaVersion = 2;

// One accepted game.
struct GameRecord {
  std::string name;          // the player: these exact UTF-8 bytes
  std::int32_t score = 0;    // 0 to kMaxScore
  std::int64_t playedAt = 0; // seconds since 1970-01-01 UTC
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
  std::int64_t bestAt = 0; // when the best was first reached, seconds since 1970 UTC
};

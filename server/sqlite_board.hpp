#pragma once

// The table by period and moderation in the SQLite file (schema 4, sqlite_store.cpp). Each
// player's bests (players, period_bests) are rebuilt from the visible games by one path
// (sqlitePeriodBestsFrom) for a game recorded, a hide or its undo, and a change of zone.

#include "server/board.hpp"
#include "server/sqlite_store.hpp"

#include <sqlite3.h>

#include <string>

// Whether a hide-name or ban-name is in force on the folded name ?1: its games are stored hidden.
inline constexpr const char* kSqliteNameHidden = "SELECT EXISTS (SELECT 1 FROM moderation_log WHERE "
                                                 "target_key = ?1 AND action IN ('hide-name', 'ban-name') "
                                                 "AND undone_at = 0)";
// The place a best of ?1 would have among the players (a hidden game's standing).
inline constexpr const char* kSqlitePlaceOfScore = R"sql(
SELECT 1 + coalesce(sum(c.players), 0) FROM rank_levels AS l CROSS JOIN rank_counts AS c
WHERE l.level < 32 AND c.level = l.level AND c.prefix > ?1 >> l.level AND c.prefix <= (?1 >> l.level) | 255
)sql";

// Adds the visible games that `gamesFilter` (SQL over games AS g) picks to period_bests, oldest
// first, so that an equal score keeps the time it was first reached.
std::string sqlitePeriodBestsFrom(const char* gamesFilter);

// The SQL functions the board's statements use on the writer: period_start(period, at) and
// fold_name(name), the C++ definitions, so that SQL and C++ never disagree.
bool registerBoardFunctions(sqlite3* db, std::string& error);

// Rebuilds every period row when the zone the file's rows were computed in is not the server's.
bool sqliteSyncTimeZone(sqlite3* writer, std::string& error);

std::optional<BoardPage> sqliteBoardPage(SqliteStore& store, Period period, std::int64_t now, int offset,
                                         int limit);
std::optional<PlayerView> sqlitePlayerView(SqliteStore& store, const std::string& name, std::int64_t now,
                                           bool& found);
std::optional<std::int64_t> sqliteModerate(SqliteStore& store, ModerationAction action,
                                           const std::string& target, const std::string& actor,
                                           const std::string& reason, std::int64_t now, std::string& error);
bool sqliteUndoModeration(SqliteStore& store, std::int64_t entryId, const std::string& actor,
                          const std::string& reason, std::int64_t now, std::string& error);
std::optional<std::vector<ModerationEntry>> sqliteModerationLog(SqliteStore& store, int limit);
std::optional<Banned> sqliteBannedFrom(SqliteStore& store, const std::string& name,
                                       const std::string& clientAddress);

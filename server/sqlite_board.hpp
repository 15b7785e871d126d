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

// --- The reads of the board (also shown with their plans by bench/board_bench)

// The rows skipped by the offset are stepped over in the bests' index alone (it holds the key of
// each row); only the page's own rows are read whole and joined to their games.
inline constexpr const char* kSqlitePeriodPage = R"sql(
SELECT b.name, b.best, b.best_at, b.best_game, coalesce(g.verified, 0) FROM (
  SELECT name FROM period_bests WHERE period = ?1 AND start = ?2
  ORDER BY best DESC, best_game LIMIT ?4 OFFSET ?3) AS k
JOIN period_bests AS b ON b.period = ?1 AND b.start = ?2 AND b.name = k.name
LEFT JOIN games AS g ON g.id = b.best_game ORDER BY b.best DESC, b.best_game
)sql";
inline constexpr const char* kSqliteAllPage = R"sql(
SELECT p.name, p.best, p.best_at, p.best_game, coalesce(g.verified, 0) FROM (
  SELECT rowid AS id FROM players ORDER BY best DESC, best_game LIMIT ?4 OFFSET ?3) AS k
JOIN players AS p ON p.rowid = k.id
LEFT JOIN games AS g ON g.id = p.best_game ORDER BY p.best DESC, p.best_game
)sql";
inline constexpr const char* kSqlitePeriodTotal =
    "SELECT count(*) FROM period_bests WHERE period = ?1 AND start = ?2";
inline constexpr const char* kSqlitePeriodPlaceOfScore =
    "SELECT 1 + count(*) FROM period_bests WHERE period = ?1 AND start = ?2 AND best > ?3";
inline constexpr const char* kSqlitePeriodBestOf = R"sql(
SELECT b.name, b.best, b.best_at, b.best_game, coalesce(g.verified, 0) FROM period_bests AS b
LEFT JOIN games AS g ON g.id = b.best_game WHERE b.period = ?1 AND b.start = ?2 AND b.name = ?3
)sql";
inline constexpr const char* kSqliteAllBestOf = R"sql(
SELECT p.name, p.best, p.best_at, p.best_game, coalesce(g.verified, 0) FROM players AS p
LEFT JOIN games AS g ON g.id = p.best_game WHERE p.name = ?3
)sql";
inline constexpr const char* kSqliteRecentGamesOf =
    "SELECT id, score, played_at, verified FROM games WHERE name = ?1 AND "
    "hidden = 0 ORDER BY id DESC LIMIT ?2";
inline constexpr const char* kSqliteBoardReads[] = {
    kSqlitePeriodPage,   kSqliteAllPage,   kSqlitePeriodTotal,  kSqlitePeriodPlaceOfScore,
    kSqlitePeriodBestOf, kSqliteAllBestOf, kSqliteRecentGamesOf};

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

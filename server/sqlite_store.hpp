#pragma once

// The SQLite back-end of the store: one database file in WAL mode, a single
// writer connection for the games and a pool of read-only connections that WAL
// lets read while a write is committing. Games that arrive while a commit is
// syncing go together into the next transaction (see group_commit.hpp), so one
// disk sync acknowledges many games. The log is copied into the file by a thread
// of its own (sqlite_checkpoint.hpp), never by a commit that games wait for.

#include "server/group_commit.hpp"
#include "server/records.hpp"
#include "server/sqlite_checkpoint.hpp"
#include "server/sqlite_connection.hpp"

#include <sqlite3.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A player's place and the number of players, from the counts of schema 2 (sqlite_store.cpp):
// at each level, the players whose best agrees with the player's above that byte and is greater
// in it; five short ranges found by key at any number of players (the benchmark prints the plans).
// CROSS JOIN keeps SQLite's planner to that order: the counts are looked up, never scanned.
inline constexpr const char* kSqlitePlaceOf = R"sql(
SELECT 1 + coalesce(sum(c.players), 0)
FROM players AS p CROSS JOIN rank_levels AS l CROSS JOIN rank_counts AS c
WHERE p.name = ?1 AND l.level < 32
  AND c.level = l.level AND c.prefix > p.best >> l.level AND c.prefix <= (p.best >> l.level) | 255
)sql";
inline constexpr const char* kSqliteTotalPlayers =
    "SELECT coalesce((SELECT players FROM rank_counts WHERE level = 32 AND prefix = 0), 0)";
// The leaderboard: the first rows of the index by best.
inline constexpr const char* kSqliteTopPlayers =
    "SELECT p.name, p.best, p.best_at, p.best_game, coalesce(g.verified, 0) FROM players AS p "
    "LEFT JOIN games AS g ON g.id = p.best_game ORDER BY p.best DESC, p.best_game LIMIT ?1";

// The writer's page cache, in KiB: the inner pages of the indexes at 10 million players and more.
inline constexpr int kWriterCacheKiB = 32 << 10;
// A backup waits out writers' locks this many times, this long apart, before it gives up.
inline constexpr int kBackupTries = 100;
inline constexpr std::chrono::milliseconds kBackupRetryWait{50};

// The writer's statements, prepared once.
struct WriteStatements {
  Statement begin;
  Statement commit;
  Statement rollback;
  Statement savepoint; // one per game, so that a refused game fails alone
  Statement rollbackToSavepoint;
  Statement releaseSavepoint;
  Statement insertGame;
  Statement upsertBest;
  Statement placeOf;
  Statement countPlayers;
  Statement nameHidden;        // kSqliteNameHidden (sqlite_board.hpp)
  Statement upsertPeriodBests; // a game's period bests
  Statement placeOfScore;
};

// Which file a path named: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

struct SqliteStore {
  std::string path;
  FileIdentity file;                  // the file the writer opened
  std::atomic<bool> fileAtPath{true}; // the path named that file at the last write; changes are logged
  CommitQueue commits;
  Connection writer;          // used only by the thread writing a batch
  WriteStatements statements; // the writer's
  std::mutex readersMutex;
  std::vector<Connection> idleReaders; // read-only connections not in use
  std::mutex sideMutex;
  Connection side;              // sessions and receipts, outside the games' batches; opened when first used
  WalCheckpointer checkpointer; // stopped first, so that the writer is the last to close
};

// A read-only connection lent from the pool, returned when this ends (db empty: none could open).
struct BorrowedReader {
  SqliteStore& store;
  Connection db;
  ~BorrowedReader();
};
BorrowedReader borrowReader(SqliteStore& store);

// Opens the file (creating it), sets WAL and full syncing, starts the log's checkpoints, and
// migrates the schema. Games are refused (nothing) while the path no longer names the file
// opened here.
std::unique_ptr<SqliteStore> openSqliteStore(const std::string& path, std::string& error,
                                             const WalLimits& limits = {});

std::optional<Standing> sqliteRecordGame(SqliteStore& store, const GameRecord& game);
std::optional<std::vector<PlayerBest>> sqliteTopPlayers(SqliteStore& store, int limit);
std::optional<std::vector<GameRecord>> sqliteGamesOf(SqliteStore& store, const std::string& name);
std::optional<std::int64_t> sqliteCountPlayers(SqliteStore& store);
std::optional<std::int64_t> sqliteCountGames(SqliteStore& store);

// --- Trusted scores (schema 3): each one statement or transaction of its own, outside the
// games' batches. Times are milliseconds since 1970 UTC.

// Stores the session unless its client holds `maxOpen` unexpired unused sessions (Refused).
StoreOutcome sqliteAddSession(SqliteStore& store, const SessionRecord& session, int maxOpen,
                              std::int64_t nowMs);
// Marks the session used when it is known, unused and unexpired (else Refused), into `found`.
StoreOutcome sqliteTakeSession(SqliteStore& store, const std::string& id, std::int64_t nowMs,
                               SessionRecord& found);
// Whether the replay's hash was taken before (Refused) or not (Done).
StoreOutcome sqliteReplaySeen(SqliteStore& store, const std::string& hash);
// Notes the replay's hash and keeps the receipt in one transaction; Refused when the hash was seen.
StoreOutcome sqliteKeepReceipt(SqliteStore& store, const ReceiptRecord& receipt, const std::string& hash,
                               std::int64_t nowMs);
// Uses the receipt up when it is known, unused, unexpired and for `score` (else Refused).
StoreOutcome sqliteTakeReceipt(SqliteStore& store, const std::string& id, std::int32_t score,
                               std::int64_t nowMs, ReceiptRecord& found);
bool sqliteStoreRefusal(SqliteStore& store, const RefusedUpload& refused);
std::optional<std::vector<RefusedUpload>> sqliteRefusedUploads(SqliteStore& store);
// The replay of verified game `gameId` (Refused: no such game, unverified, or hidden).
StoreOutcome sqliteVerifiedReplay(SqliteStore& store, std::int64_t gameId, std::string& replay);

// The writer's page cache since the store opened: pages found in it and pages read from the file.
// Taken between two batches.
struct PageCacheCounts {
  std::int64_t hits = 0;
  std::int64_t misses = 0;
};
PageCacheCounts sqliteWriterCache(SqliteStore& store);

// A consistent copy of the database at `path` in `destination` (replaced whole, never half
// written), made with SQLite's online backup while servers go on writing; false and why on failure.
bool sqliteBackup(const std::string& path, const std::string& destination, std::string& error);

// --- Schema

// The schema version stored in the database (PRAGMA user_version); nothing on failure.
std::optional<int> sqliteSchemaVersion(sqlite3* db);

// Brings the database's schema up to `toVersion`, one transaction per step (tests and the
// benchmark make databases of an earlier schema with it); false and why on failure, also for a
// database newer than `toVersion`.
bool sqliteMigrate(sqlite3* db, int toVersion, std::string& error);

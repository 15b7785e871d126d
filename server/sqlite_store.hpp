#pragma once

// The SQLite back-end of the store: one database file in WAL mode, a single
// writer connection for the games and a pool of read-only connections that WAL
// lets read while a write is committing. Games that arrive while a commit is
// syncing go together into the next transaction (see group_commit.hpp), so one
// disk sync acknowledges many games.

#include "server/group_commit.hpp"
#include "server/records.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// How long a connection waits for another's lock before giving up.
inline constexpr int kBusyTimeoutMs = 5000;

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The writer's statements, prepared once.
struct WriteStatements {
  Statement begin;
  Statement commit;
  Statement rollback;
  Statement insertGame;
  Statement upsertBest;
  Statement placeOf;
  Statement countPlayers;
};

struct SqliteStore {
  std::string path;
  CommitQueue commits;
  Connection writer;          // used only by the thread writing a batch
  WriteStatements statements; // the writer's
  std::mutex readersMutex;
  std::vector<Connection> idleReaders; // read-only connections not in use
};

// Opens the file (creating it), sets WAL and full syncing, and migrates the schema.
std::unique_ptr<SqliteStore> openSqliteStore(const std::string& path, std::string& error);

std::optional<Standing> sqliteRecordGame(SqliteStore& store, const GameRecord& game);
std::optional<std::vector<PlayerBest>> sqliteTopPlayers(SqliteStore& store, int limit);
std::optional<std::vector<GameRecord>> sqliteGamesOf(SqliteStore& store, const std::string& name);
std::optional<std::int64_t> sqliteCountPlayers(SqliteStore& store);
std::optional<std::int64_t> sqliteCountGames(SqliteStore& store);

// The schema version stored in the database (PRAGMA user_version); nothing on failure.
std::optional<int> sqliteSchemaVersion(sqlite3* db);

#pragma once

// The PostgreSQL back-end of the store, for several stateless servers on one
// database. Each server keeps one writer connection, whose batches of games go
// through the same group commit as SQLite's (group_commit.hpp), and a small pool
// of connections for reads. Broken connections are dropped and opened again on
// the next request, so a database restart costs the requests made while it is
// down and nothing after.
//
// Consistency across servers: a batch runs in READ COMMITTED and first takes a
// transaction-level advisory lock that only writers contend for (readers, vacuum
// and an administrator's queries are not blocked). Writers of every server thus
// commit one after the other, each statement sees everything committed before it,
// and a game's place and total are exactly what a single server would have
// answered in that order. The best is kept by an upsert that only ever raises it.

#include "server/group_commit.hpp"
#include "server/pg.hpp"
#include "server/records.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Connections for reads per server, and how long a read waits for one of them.
inline constexpr int kPgReadConnections = 4;
inline constexpr std::chrono::seconds kPgPoolWait{5};
// Tries of one batch: a connection found broken before COMMIT, or a transaction the
// database aborted (deadlock, serialization), is tried again on a new connection.
inline constexpr int kPgBatchTries = 3;

struct PgPool {
  std::mutex mutex;
  std::condition_variable returned;
  std::vector<PgConnection> idle; // open connections not in use
  int lent = 0;                   // slots in use, at most kPgReadConnections
};

struct PgStore {
  std::string uri;
  std::atomic<bool> reachable{true}; // the last connection attempt worked; changes are logged
  CommitQueue commits;
  PgConnection writer; // used only by the thread writing a batch; nothing when lost
  PgPool readers;
};

// Connects, checks that the database is UTF-8, creates or migrates the schema, and prepares
// the writer. A game the database refuses (a constraint, say) fails alone: the games committed
// in the same transaction are kept, and the log says why.
std::unique_ptr<PgStore> openPgStore(const std::string& uri, std::string& error);

std::optional<Standing> pgRecordGame(PgStore& store, const GameRecord& game);
std::optional<std::vector<PlayerBest>> pgTopPlayers(PgStore& store, int limit);
std::optional<std::vector<GameRecord>> pgGamesOf(PgStore& store, const std::string& name);
std::optional<std::int64_t> pgCountPlayers(PgStore& store);
std::optional<std::int64_t> pgCountGames(PgStore& store);

// Runs one statement on a pooled connection, in a transaction of its own; its result, or
// nothing when it failed.
PgResult pgPooled(PgStore& store, const char* sql, const std::vector<std::string>& parameters);

// --- Trusted scores (schema 3): each one statement or transaction of its own, outside the
// games' batches. Times are milliseconds since 1970 UTC.

// Stores the session unless its client holds `maxOpen` unexpired unused sessions (Refused).
StoreOutcome pgAddSession(PgStore& store, const SessionRecord& session, int maxOpen, std::int64_t nowMs);
// Marks the session used when it is known, unused and unexpired (else Refused), into `found`.
StoreOutcome pgTakeSession(PgStore& store, const std::string& id, std::int64_t nowMs, SessionRecord& found);
// Whether the replay's hash was taken before (Refused) or not (Done).
StoreOutcome pgReplaySeen(PgStore& store, const std::string& hash);
// Notes the replay's hash and keeps the receipt in one transaction; Refused when the hash was seen.
StoreOutcome pgKeepReceipt(PgStore& store, const ReceiptRecord& receipt, const std::string& hash,
                           std::int64_t nowMs);
// Uses the receipt up when it is known, unused, unexpired and for `score` (else Refused).
StoreOutcome pgTakeReceipt(PgStore& store, const std::string& id, std::int32_t score, std::int64_t nowMs,
                           ReceiptRecord& found);
bool pgStoreRefusal(PgStore& store, const RefusedUpload& refused);
std::optional<std::vector<RefusedUpload>> pgRefusedUploads(PgStore& store);
// The replay of verified game `gameId` (Refused: no such game, unverified, or hidden).
StoreOutcome pgVerifiedReplay(PgStore& store, std::int64_t gameId, std::string& replay);

// The schema version the database holds (its schema_version table); nothing on failure.
std::optional<int> pgSchemaVersion(PGconn* connection);

// Brings the schema up to `toVersion` in one transaction, servers starting together taking turns
// (tests and the benchmark make databases of an earlier schema with it); false and why on failure.
bool pgMigrate(PGconn* connection, int toVersion, std::string& error);

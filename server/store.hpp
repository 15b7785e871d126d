#pragma once

// The score server's storage: every accepted game and each player's best.
// Handlers call only these functions; the back-end behind them is chosen when
// the store is opened: an SQLite file (sqlite_store.hpp), the embedded default, or
// a PostgreSQL database that several servers share (pg_store.hpp).

#include "server/pg_store.hpp"
#include "server/records.hpp"
#include "server/sqlite_store.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// An open store; one per server, shared by every request thread.
struct Store {
  std::variant<std::unique_ptr<SqliteStore>, std::unique_ptr<PgStore>> backEnd;
};

// --- Where a store is

// What --db names: a PostgreSQL database by a URI (postgresql:// or postgres://, in any case)
// or libpq's keyword form (host=... dbname=...), or an SQLite file by a plain path. Anything
// that starts like another URI (sqlite:, postgress://) is none of them: a typo must not
// become a new, empty database file of that name.
enum class StoreKind { SqliteFile, Postgres, Unusable };
StoreKind storeKindOf(const std::string& location);

// The location for messages: the file's path, or the PostgreSQL database's name, host and
// port without user or password; never an unusable location as given.
std::string describeStore(const std::string& location);

// --- Opening and closing

// Opens (creating or migrating) the store at `location` (see StoreKind). Nothing and a
// reason on failure; the reason never holds a password.
std::optional<Store> openStore(const std::string& location, std::string& error);
// Releases the back-end once no request uses it; the store is unusable afterwards.
void closeStore(Store& store);

// --- Games and players

// Stores the game and updates its player's best in one committed transaction, then
// tells where the player stands, from committed data. Nothing when storage failed:
// then the game is not stored.
std::optional<Standing> recordGame(Store& store, const GameRecord& game);

// The best `limit` players, best first; ties share the better place and keep the
// order in which their score was first reached. Nothing when storage failed.
std::optional<std::vector<PlayerBest>> topPlayers(Store& store, int limit);

// Every stored game of one player, oldest first; nothing when storage failed.
std::optional<std::vector<GameRecord>> gamesOf(Store& store, const std::string& name);

// How many players and games are stored; nothing when storage failed.
std::optional<std::int64_t> countPlayers(Store& store);
std::optional<std::int64_t> countGames(Store& store);

// Whether the database answers a cheap read (the total of players, one row) now: for SQLite also
// that the path still names the file the server writes, so that a removed or replaced file reads
// as not ready. Bounded by the back-end's own limits (PostgreSQL: kPgConnectTimeoutSeconds, the
// statement time-out, kPgPoolWait).
bool storeReady(Store& store);
// --- Trusted scores (schema 3): see the back-ends' headers; times in milliseconds since 1970 UTC.
StoreOutcome addSession(Store& store, const SessionRecord& session, int maxOpen, std::int64_t nowMs);
StoreOutcome takeSession(Store& store, const std::string& id, std::int64_t nowMs, SessionRecord& found);
StoreOutcome replaySeen(Store& store, const std::string& hash);
StoreOutcome keepReceipt(Store& store, const ReceiptRecord& receipt, const std::string& hash,
                         std::int64_t nowMs);
StoreOutcome takeReceipt(Store& store, const std::string& id, std::int32_t score, std::int64_t nowMs,
                         ReceiptRecord& found);
bool storeRefusal(Store& store, const RefusedUpload& refused);
std::optional<std::vector<RefusedUpload>> refusedUploads(Store& store);
StoreOutcome verifiedReplay(Store& store, std::int64_t gameId, std::string& replay);

// Place and total at 10 million players cost what they cost at none: p99 of storing a game (the
// submission's work in the store: the game, the best, the place and the total) and of the
// leaderboard's reads (/api/top's and the page's: the best rows and the total), on an empty
// table and on a synthetic one of 10 million players, on SQLite and on PostgreSQL (a scratch
// cluster of its own that syncs every commit, as in service); then p99 of whole submissions and
// of /api/top through the server over TLS, at a steady rate. The big tables are written straight
// into a database of the previous schema, which the store then migrates, as a site upgrading
// would; the empty and the big table are measured in turns, so that noise hits both alike. It
// prints the query plans that find a place and the total, and for SQLite the time spent in
// checkpoints of its log and the pages the writer read from the file.
// A timing harness, not a test: it prints figures.
//   store_scale [players, default 10000000] [seconds per turn, default 3] [turns, default 4]
//               [sqlite|postgresql: that back-end alone]
//   FROSTLYN_SCALE_SQLITE=FILE keeps SQLite's migrated big table in FILE for the next run (same
//   number of players).

#include "bench_server.hpp"
#include "lean_client.hpp"
#include "pg_cluster.hpp"
#include "server/pg_store.hpp"
#include "server/sqlite_store.hpp"
#include "server/store.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWriters = 8; // games at once, as on a busy server: the group commit gathers them
constexpr int kReaders = 2; // one per core: more would measure the scheduler, not the reads
constexpr std::int64_t kScoreRange = 1'000'000; // synthetic scores: 0 to 999999, many distinct
constexpr int kTopRows = 100;                   // the page's rows; /api/top asks for fewer
// Through the server: submissions and reads per second, in all. Flat out it takes about 500
// submissions a second with their handshakes on the two cores.
constexpr double kServedSubmissionsPerSecond = 200;
constexpr double kServedReadsPerSecond = 200;

struct Latencies {
  std::vector<double> writes;     // ms per game stored, or per whole submission
  std::vector<double> reads;      // ms per read of the best 100 (the page's rows) and the total
  std::vector<double> shortReads; // ms per /api/top as it is asked most (its default 10 rows)
};

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using Call = std::function<bool(std::mt19937&)>;

// `clientCount` threads, each doing the call `makeCall` made for it for `seconds`: as fast as it
// returns, or paced to `perSecond` calls in all; the latency of each call.
std::vector<double> hammer(int clientCount, double seconds, const std::function<Call()>& makeCall,
                           int& failed, double perSecond = 0) {
  std::mutex mutex;
  std::vector<double> all;
  std::atomic<int> failures{0};
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < clientCount; ++c) {
    clients.emplace_back([&, c] {
      std::mt19937 random(static_cast<unsigned>(c * 7919 + 1));
      const Call one = makeCall();
      std::vector<double> mine;
      const auto interval = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(perSecond > 0 ? clientCount / perSecond : 0));
      auto next = Clock::now() + interval * c / clientCount;
      while (Clock::now() < end) {
        std::this_thread::sleep_until(next);
        next += interval;
        const auto start = Clock::now();
        const bool ok = one(random);
        ok ? mine.push_back(msSince(start)) : (void)failures.fetch_add(1);
      }
      const std::lock_guard lock(mutex);
      all.insert(all.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  failed += failures.load();
  return all;
}

// Games of players old and new: half by returning players (p0000000 ...: the synthetic ones,
// or on the empty table a thousand that soon have played), half by newcomers.
std::string playerName(std::mt19937& random, std::int64_t players) {
  char name[32];
  if (random() % 2 == 0) {
    std::snprintf(name, sizeof name, "p%07lld",
                  static_cast<long long>(random() % std::max<std::int64_t>(players, 1000)));
  } else {
    std::snprintf(name, sizeof name, "ny%lu", static_cast<unsigned long>(random()));
  }
  return name;
}

std::int32_t gameScore(std::mt19937& random) { return static_cast<std::int32_t>(random() % kScoreRange); }

bool storeOne(Store& store, std::mt19937& random, std::int64_t players) {
  const std::string name = playerName(random, players);
  return recordGame(store, {name, gameScore(random), 1'700'000'000}).has_value();
}

// What /api/top and the page ask of the store.
bool readTop(Store& store) {
  return topPlayers(store, kTopRows).has_value() && countPlayers(store).has_value();
}

// --- Synthetic tables, written into a database of schema 1

// The index by best is made after the rows, which sorts once instead of inserting at random.
constexpr const char* kSqliteFill = R"sql(
PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -1000000;
BEGIN;
DROP INDEX players_by_best;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %lld - 1)
INSERT INTO games (id, name, score, played_at)
SELECT i + 1, printf('p%%07d', i), abs(random()) %% %lld, 1600000000 + i FROM n;
INSERT INTO players (name, best, best_at, best_game) SELECT name, score, played_at, id FROM games ORDER BY name;
CREATE INDEX players_by_best ON players (best DESC, best_game);
COMMIT;
)sql";

bool fillSqlite(const std::string& path, std::int64_t players) {
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);
  const Connection db(raw);
  std::string error;
  char sql[1024];
  std::snprintf(sql, sizeof sql, kSqliteFill, static_cast<long long>(players),
                static_cast<long long>(kScoreRange));
  if (!sqliteMigrate(db.get(), 1, error) ||
      sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::printf("cannot fill %s: %s %s\n", path.c_str(), error.c_str(), sqlite3_errmsg(db.get()));
    return false;
  }
  return true;
}

constexpr const char* kPgFill = R"sql(
SET synchronous_commit = off; SET maintenance_work_mem = '512MB'; SET statement_timeout = 0;
BEGIN;
DROP INDEX players_by_best;
INSERT INTO games (name, score, played_at) OVERRIDING SYSTEM VALUE
SELECT 'p' || lpad(i::text, 7, '0'), (random() * %lld)::integer %% %lld, 1600000000 + i
FROM generate_series(0, %lld - 1) AS i;
INSERT INTO players (name, best, best_at, best_game) SELECT name, score, played_at, id FROM games;
CREATE INDEX players_by_best ON players (best DESC, best_game);
COMMIT;
ANALYZE;
)sql";

bool fillPostgres(const std::string& uri, std::int64_t players) {
  std::string error;
  const PgConnection connection = pgConnect(uri, error);
  char sql[1024];
  std::snprintf(sql, sizeof sql, kPgFill, static_cast<long long>(kScoreRange),
                static_cast<long long>(kScoreRange), static_cast<long long>(players));
  const PgResult result =
      connection && pgMigrate(connection.get(), 1, error) ? pgExec(connection.get(), sql) : nullptr;
  if (!pgOk(result.get())) {
    std::printf("cannot fill the PostgreSQL database: %s %s\n", error.c_str(),
                pgError(connection.get()).c_str());
    return false;
  }
  return true;
}

// --- Query plans

void printSqlitePlans(const std::string& path) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const Connection db(raw);
  for (const char* sql : {kSqlitePlaceOf, kSqliteTotalPlayers, kSqliteTopPlayers}) {
    const std::string explain = std::string("EXPLAIN QUERY PLAN ") + sql;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db.get(), explain.c_str(), -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, "p0000042", -1, SQLITE_STATIC);
    std::printf("SQLite plan of:%s\n", sql);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
    }
    sqlite3_finalize(statement);
  }
}

// The statements inside schema 2's frostlyn_record_game (pg_store.cpp), for a best of 500000.
constexpr const char* kPgPlanned[] = {
    "SELECT best FROM players WHERE name = 'p0000042'",
    "SELECT 1 + coalesce(sum(c.players), 0) FROM rank_levels AS l CROSS JOIN LATERAL (SELECT sum(r.players) "
    "AS "
    "players FROM rank_counts AS r WHERE r.level = l.level AND r.prefix > 500000::bigint >> l.level AND "
    "r.prefix <= "
    "(500000::bigint >> l.level) | 255) AS c WHERE l.level < 32",
    "SELECT coalesce(max(c.players), 0) FROM rank_counts AS c WHERE c.level = 32 AND c.prefix = 0",
    "SELECT rank() OVER (ORDER BY best DESC), name, best, best_at FROM players ORDER BY best DESC, best_game "
    "LIMIT 100",
};

void printPgPlans(const std::string& uri) {
  std::string error;
  const PgConnection connection = pgConnect(uri, error);
  for (const char* sql : kPgPlanned) {
    const PgResult result = pgExec(connection.get(), (std::string("EXPLAIN ANALYZE ") + sql).c_str());
    std::printf("PostgreSQL plan of: %s\n", sql);
    for (int row = 0; result && row < PQntuples(result.get()); ++row) {
      std::printf("  %s\n", pgText(result.get(), row, 0).value_or("").c_str());
    }
  }
}

// The migration rewrote most of the big database: its dead rows and dirty pages are what a site
// has vacuumed and written out in the first minutes after an upgrade, so the turns start after that.
void settleAfterMigration(const std::string& uri) {
  const auto start = Clock::now();
  std::string error;
  const PgConnection connection = pgConnect(uri, error);
  for (const char* sql : {"SET statement_timeout = 0", "VACUUM ANALYZE", "CHECKPOINT"}) {
    if (!connection || !pgOk(pgExec(connection.get(), sql).get())) {
      std::printf("PostgreSQL, big: %s failed, so the turns may measure the migration's aftermath: %s%s\n",
                  sql, error.c_str(), pgError(connection.get()).c_str());
      return;
    }
  }
  std::printf("PostgreSQL, big: vacuumed and checkpointed in %.1f s\n", msSince(start) / 1000);
}

// --- Measuring

// The server over a table's store, on 127.0.0.1 with the run's certificate.
struct Served {
  Service service;
  Listener listener;
  std::string caFile;
};

struct Table {
  const char* label;
  std::optional<Store> store;
  std::int64_t players = 0;
  Latencies latencies;  // the store alone
  Latencies overServer; // whole requests through the server
  int failed = 0;
  std::unique_ptr<Served> served;
};

// The store's part of submissions, then of the leaderboard's reads.
void measureTurn(Table& table, double seconds) {
  const std::int64_t players = table.players;
  Store& store = *table.store;
  const auto writes = hammer(
      kWriters, seconds,
      [&] { return [&](std::mt19937& random) { return storeOne(store, random, players); }; }, table.failed);
  const auto reads = hammer(
      kReaders, seconds, [&] { return [&](std::mt19937&) { return readTop(store); }; }, table.failed);
  table.latencies.writes.insert(table.latencies.writes.end(), writes.begin(), writes.end());
  table.latencies.reads.insert(table.latencies.reads.end(), reads.begin(), reads.end());
}

void startServed(Table& table, const fs::path& dir) {
  table.served = std::make_unique<Served>();
  Served& served = *table.served;
  prepareBenchService(served.service, *table.store);
  served.service.trust.accept = AcceptLevel::Unverified; // the form of a game without a replay
  served.service.accessLog = false;
  startBenchListener(served.listener, served.service, dir);
  served.caFile = (dir / "cert.pem").string();
}

void stopServed(Table& table) {
  stopListener(table.served->listener, std::chrono::seconds(5));
  table.served.reset();
}

// Whole submissions as the game sends them, each on a fresh connection with a full TLS handshake;
// then /api/top with the page's rows and with its default ones, each reader keeping its connection
// as a browser or a proxy in front does. Both paced well below what the server can take, as a site
// runs: flat out, the clients' handshakes fill the two cores and the latency measured is their queue's.
void measureServedTurn(Table& table, double seconds) {
  const std::int64_t players = table.players;
  const Served& served = *table.served;
  const auto client = [&] {
    return std::make_shared<LeanClient>(makeLeanClient(served.caFile, "127.0.0.1", served.listener.port));
  };
  const auto writes = hammer(
      kWriters, seconds,
      [&]() -> Call {
        return [lean = client(), players](std::mt19937& random) {
          const std::string name = playerName(random, players);
          return leanSubmit(*lean, gameScore(random), name).ok;
        };
      },
      table.failed, kServedSubmissionsPerSecond);
  const auto readsOf = [&](const char* target) {
    return hammer(
        kReaders, seconds,
        [&]() -> Call {
          const std::shared_ptr<KeptConnection> kept(new KeptConnection, [](KeptConnection* connection) {
            closeKept(*connection);
            delete connection;
          });
          return [lean = client(), kept, target](std::mt19937&) {
            return leanGetKept(*lean, *kept, target) == 200;
          };
        },
        table.failed, kServedReadsPerSecond);
  };
  const auto reads = readsOf("/api/top?limit=100");
  const auto shortReads = readsOf("/api/top");
  Latencies& all = table.overServer;
  all.writes.insert(all.writes.end(), writes.begin(), writes.end());
  all.reads.insert(all.reads.end(), reads.begin(), reads.end());
  all.shortReads.insert(all.shortReads.end(), shortReads.begin(), shortReads.end());
}

void printRow(const char* backEnd, const char* what, const std::vector<double>& empty,
              const std::vector<double>& big) {
  if (empty.empty()) {
    return;
  }
  const double p99Empty = percentile(empty, 0.99);
  const double p99Big = percentile(big, 0.99);
  std::printf("| %s | %s, p99 | %.3f ms | %.3f ms | %.2f | %zu / %zu |\n", backEnd, what, p99Empty, p99Big,
              p99Big / p99Empty, empty.size(), big.size());
  std::printf("| %s | %s, p50 | %.3f ms | %.3f ms | %.2f | |\n", backEnd, what, percentile(empty, 0.5),
              percentile(big, 0.5), percentile(big, 0.5) / percentile(empty, 0.5));
  std::fflush(stdout);
}

void printRows(const char* backEnd, const char* writesAre, const char* readsAre, const Latencies& empty,
               const Latencies& big) {
  printRow(backEnd, writesAre, empty.writes, big.writes);
  printRow(backEnd, readsAre, empty.reads, big.reads);
  printRow(backEnd, "/api/top", empty.shortReads, big.shortReads);
}

// The store alone, then the whole requests through the server, each in turns of the two tables.
void compare(const char* backEnd, Table& empty, Table& big, const fs::path& dir, double seconds, int turns) {
  for (int turn = 0; turn < turns; ++turn) {
    measureTurn(empty, seconds);
    measureTurn(big, seconds);
  }
  printRows(backEnd, "game stored", "top 100 and total", empty.latencies, big.latencies);
  startServed(empty, dir);
  startServed(big, dir);
  for (int turn = 0; turn < turns; ++turn) {
    measureServedTurn(empty, seconds);
    measureServedTurn(big, seconds);
  }
  stopServed(empty);
  stopServed(big);
  printRows(backEnd, "submission over TLS", "/api/top?limit=100", empty.overServer, big.overServer);
  std::printf("| %s | (failed %d / %d) |\n", backEnd, empty.failed, big.failed);
}

// Where a game's time goes besides its own pages: the log's checkpoints (off the request path but
// for the time they hold the writer's turn) and the pages the writer had to read from the file.
void printSqliteWork(const Table& table) {
  SqliteStore& store = *std::get<std::unique_ptr<SqliteStore>>(table.store->backEnd);
  const CheckpointCounts counts = checkpointCounts(store.checkpointer);
  const PageCacheCounts cache = sqliteWriterCache(store);
  const auto games = static_cast<double>(std::max<std::size_t>(table.latencies.writes.size(), 1));
  std::printf("SQLite, %s: %.1f pages logged per game; %lld checkpoints in %.2f s, %lld of them between "
              "batches holding the writer %.1f ms in all, %lld failed; longest log %d pages; writer's "
              "cache per game: %.1f pages found, %.1f read from the file\n",
              table.label, static_cast<double>(counts.pagesLogged) / games,
              static_cast<long long>(counts.checkpoints), counts.checkpointSeconds,
              static_cast<long long>(counts.restarts), counts.restartSeconds * 1000,
              static_cast<long long>(counts.failures), counts.longestWal,
              static_cast<double>(cache.hits) / games, static_cast<double>(cache.misses) / games);
}

std::optional<Store> openTimed(const std::string& location, const char* what) {
  const auto start = Clock::now();
  std::string error;
  std::optional<Store> store = openStore(location, error);
  std::printf("%s: opened (migrated to schema %d) in %.1f s%s%s\n", what, kSchemaVersion,
              msSince(start) / 1000, store ? "" : ": ", error.c_str());
  std::fflush(stdout);
  return store;
}

// The big SQLite table written and migrated. The upgrade's migration leaves a log about as large
// as the table, which a running site copies once, in its first minutes; the turns measure the
// table after that, from a closed and reopened file, and count the checkpoints and pages of the
// turns alone.
bool makeBigSqlite(const std::string& path, std::int64_t players) {
  auto start = Clock::now();
  if (!fillSqlite(path, players)) {
    return false;
  }
  std::printf("SQLite: %lld players written in %.1f s\n", static_cast<long long>(players),
              msSince(start) / 1000);
  std::optional<Store> migrated = openTimed(path, "SQLite, big");
  if (!migrated) {
    return false;
  }
  start = Clock::now();
  closeStore(*migrated);
  ::sync(); // and the copied pages written out by the kernel, not during the turns
  std::printf("SQLite, big: the migration's log copied, closed and synced in %.1f s\n",
              msSince(start) / 1000);
  return true;
}

// The big table, made anew or copied from the file FROSTLYN_SCALE_SQLITE names (made there when
// it is not yet, for the next run: a copy takes seconds, a migration of 10 million players minutes).
bool bigSqlite(const std::string& path, std::int64_t players) {
  const char* kept = std::getenv("FROSTLYN_SCALE_SQLITE");
  std::error_code failed;
  if (kept != nullptr && fs::exists(kept)) {
    fs::copy_file(kept, path, failed);
    ::sync();
    std::printf("SQLite, big: copied from %s%s%s\n", kept, failed ? ": " : "",
                failed ? failed.message().c_str() : "");
    return !failed;
  }
  if (!makeBigSqlite(path, players)) {
    return false;
  }
  if (kept != nullptr) {
    fs::copy_file(path, kept, failed);
    std::printf("SQLite, big: kept as %s%s%s\n", kept, failed ? ": " : "",
                failed ? failed.message().c_str() : "");
  }
  return true;
}

void benchSqlite(const fs::path& dir, std::int64_t players, double seconds, int turns) {
  const std::string bigPath = (dir / "big.db").string();
  if (!bigSqlite(bigPath, players)) {
    return;
  }
  Table empty{"empty", openTimed((dir / "empty.db").string(), "SQLite, empty"), 0, {}, {}, 0, nullptr};
  Table big{"big", openTimed(bigPath, "SQLite, big, reopened"), players, {}, {}, 0, nullptr};
  if (!empty.store || !big.store) {
    return;
  }
  printSqlitePlans(bigPath);
  compare("SQLite", empty, big, dir, seconds, turns);
  printSqliteWork(empty);
  printSqliteWork(big);
  closeStore(*empty.store);
  closeStore(*big.store);
}

void benchPostgres(const fs::path& dir, std::int64_t players, double seconds, int turns) {
  std::string error;
  std::optional<PgCluster> cluster = createPgCluster(newPgClusterDir(), true, error);
  if (!cluster || !createPgDatabase(*cluster, "empty", error) || !createPgDatabase(*cluster, "big", error)) {
    std::printf("PostgreSQL: no scratch cluster (%s); skipped\n", error.c_str());
    if (cluster) {
      removePgCluster(*cluster);
    }
    return;
  }
  const auto start = Clock::now();
  if (fillPostgres(pgTcpUri(*cluster, "big"), players)) {
    std::printf("PostgreSQL: %lld players written in %.1f s\n", static_cast<long long>(players),
                msSince(start) / 1000);
    Table empty{"empty", openTimed(pgTcpUri(*cluster, "empty"), "PostgreSQL, empty"), 0, {}, {}, 0, nullptr};
    Table big{"big", openTimed(pgTcpUri(*cluster, "big"), "PostgreSQL, big"), players, {}, {}, 0, nullptr};
    settleAfterMigration(pgTcpUri(*cluster, "big"));
    if (empty.store && big.store) {
      printPgPlans(pgTcpUri(*cluster, "big"));
      compare("PostgreSQL", empty, big, dir, seconds, turns);
      closeStore(*empty.store);
      closeStore(*big.store);
    }
  }
  removePgCluster(*cluster);
}

} // namespace

int main(int argc, char** argv) {
  const std::int64_t players = argc > 1 ? std::atoll(argv[1]) : 10'000'000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  const int turns = argc > 3 ? std::atoi(argv[3]) : 4;
  const std::string only = argc > 4 ? argv[4] : "";
  const fs::path dir = fs::temp_directory_path() / ("frostlyn-scale-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  makeBenchCertificate(dir);
  std::printf("%d writers, then %d readers at once, %.0f s per turn, %d turns of each table, %u cores\n",
              kWriters, kReaders, seconds, turns, std::thread::hardware_concurrency());
  std::printf(
      "| back-end | what | p99, empty | p99, %lld players | ratio | calls |\n|---|---|---|---|---|---|\n",
      static_cast<long long>(players));
  if (only.empty() || only == "sqlite") {
    benchSqlite(dir, players, seconds, turns);
  }
  if (only.empty() || only == "postgresql") {
    benchPostgres(dir, players, seconds, turns);
  }
  fs::remove_all(dir);
  return 0;
}

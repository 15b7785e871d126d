// The table's pages and a player's view on a large table: one store of 1,000,000 games by 100,000
// names spread over the year before now, on SQLite or PostgreSQL (a scratch cluster of its own).
// The games are written straight into a database of schema 1 in one statement (before the
// counts of bests exist: one count row updated a million times in one transaction would crawl),
// and opening the store then migrates it and fills the period rows by the store's own rebuild, as an
// upgrading site would. Then it times many calls of each read (boardPage of every period at offset 0, 50 and
// deep in the table; playerView of random names) and prints p50, p99 and the slowest call of each, and the
// query plans of the reads, so that it can be said which index serves which. A timing harness, not a test: it
// prints figures.
//   board_bench [sqlite|postgres] [games, default 1000000] [names, default 100000] [calls, default 300]

#include "pg_cluster.hpp"
#include "server/board.hpp"
#include "server/pg_board.hpp"
#include "server/pg_store.hpp"
#include "server/sqlite_board.hpp"
#include "server/sqlite_store.hpp"
#include "server/store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'765'000'000;      // a Saturday in December 2025, 05:46 UTC
constexpr std::int64_t kYear = 365LL * 24 * 3600; // the games' times: the year before kNow
constexpr std::int64_t kScoreRange = 1'000'000;   // scores 0 to 999999
constexpr int kPage = 50;                         // rows of a page, as the page shows them
constexpr double kTargetMs = 20;                  // p99 of every read

struct Setup {
  std::int64_t games = 1'000'000;
  std::int64_t names = 100'000;
  int calls = 300;
};

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// --- Timing the reads

// `calls` calls of `one`; a failed call is counted, not timed.
void timeCalls(const std::string& kind, int calls, const std::function<bool(int)>& one) {
  std::vector<double> times;
  int failed = 0;
  for (int call = 0; call < calls; ++call) {
    const auto start = Clock::now();
    one(call) ? times.push_back(msSince(start)) : (void)++failed;
  }
  const double p99 = percentile(times, 0.99);
  std::printf("| %-22s | %7.2f | %7.2f | %7.2f | %5zu | %d | %s |\n", kind.c_str(), percentile(times, 0.5),
              p99, times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), times.size(), failed,
              p99 < kTargetMs && failed == 0 ? "yes" : "NO");
  std::fflush(stdout);
}

// A deep offset: nine tenths into the period's table, on a page boundary.
int deepOffset(Store& store, Period period) {
  const std::optional<BoardPage> first = boardPage(store, period, kNow, 0, 1);
  const std::int64_t total = first ? first->total : 0;
  return static_cast<int>(std::min<std::int64_t>(total * 9 / 10 / kPage * kPage, kMaxOffset));
}

void timeReads(Store& store, const Setup& setup) {
  std::printf(
      "| read | p50 ms | p99 ms | max ms | calls | failed | p99 < %.0f ms |\n|---|---|---|---|---|---|---|\n",
      kTargetMs);
  for (const Period period : {Period::Day, Period::Week, Period::Month, Period::All}) {
    for (const int offset : {0, kPage, deepOffset(store, period)}) {
      const std::string kind = "page " + std::string(periodName(period)) + " @" + std::to_string(offset);
      timeCalls(kind, setup.calls,
                [&](int) { return boardPage(store, period, kNow, offset, kPage).has_value(); });
    }
  }
  std::mt19937 random(7);
  timeCalls("player view", setup.calls, [&](int) {
    char name[32];
    std::snprintf(name, sizeof name, "player%06d", static_cast<int>(random() % setup.names));
    bool found = false;
    return playerView(store, name, kNow, found).has_value() || !found;
  });
}

// --- SQLite

// Games ordered by time (numbers grow with it, as in service), names at random, then each
// name's best: schema 1's tables, which the migrations take over.
constexpr const char* kSqliteFill = R"sql(
PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -1000000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %lld - 1),
t(at, name, score) AS (
  SELECT %lld - abs(random()) %% %lld, printf('player%%06d', abs(random()) %% %lld), abs(random()) %% %lld FROM n)
INSERT INTO games (name, score, played_at) SELECT name, score, at FROM t ORDER BY at;
INSERT INTO players (name, best, best_at, best_game)
SELECT name, score, played_at, id FROM (
  SELECT name, score, played_at, id, row_number() OVER (PARTITION BY name ORDER BY score DESC, id) AS r FROM games)
WHERE r = 1;
COMMIT;
)sql";

bool fillSqlite(const std::string& path, const Setup& setup) {
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);
  const Connection db(raw);
  std::string error;
  char sql[2048];
  std::snprintf(sql, sizeof sql, kSqliteFill, static_cast<long long>(setup.games),
                static_cast<long long>(kNow), static_cast<long long>(kYear),
                static_cast<long long>(setup.names), static_cast<long long>(kScoreRange));
  if (!sqliteMigrate(db.get(), 1, error) ||
      sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::printf("cannot fill %s: %s %s\n", path.c_str(), error.c_str(), sqlite3_errmsg(db.get()));
    return false;
  }
  return true;
}

void printSqlitePlans(const std::string& path) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const Connection db(raw);
  for (const char* sql : kSqliteBoardReads) {
    const std::string explain = std::string("EXPLAIN QUERY PLAN ") + sql;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db.get(), explain.c_str(), -1, &statement, nullptr);
    std::printf("SQLite plan of: %s\n", sql);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
    }
    sqlite3_finalize(statement);
  }
}

void benchSqlite(const Setup& setup) {
  const fs::path dir = fs::temp_directory_path() / ("frostlyn-board-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "board.db").string();
  auto start = Clock::now();
  if (fillSqlite(path, setup)) {
    std::printf("SQLite: %lld games written in %.1f s\n", static_cast<long long>(setup.games),
                msSince(start) / 1000);
    start = Clock::now();
    std::string error;
    std::optional<Store> store = openStore(path, error);
    std::printf("SQLite: migrated and period rows built in %.1f s %s\n", msSince(start) / 1000,
                error.c_str());
    if (store) {
      printSqlitePlans(path);
      timeReads(*store, setup);
      closeStore(*store);
    }
  }
  fs::remove_all(dir);
}

// --- PostgreSQL

constexpr const char* kPgFill = R"sql(
SET synchronous_commit = off; SET maintenance_work_mem = '512MB'; SET statement_timeout = 0;
BEGIN;
INSERT INTO games (name, score, played_at)
SELECT name, score, at FROM (
  SELECT %lld - (random() * %lld)::bigint AS at, 'player' || lpad(((random() * %lld)::bigint %% %lld)::text, 6, '0') AS name,
    (random() * %lld)::integer %% %lld AS score
  FROM generate_series(1, %lld)) AS t
ORDER BY at;
INSERT INTO players (name, best, best_at, best_game)
SELECT DISTINCT ON (name) name, score, played_at, id FROM games ORDER BY name, score DESC, id;
COMMIT;
)sql";

bool fillPostgres(const std::string& uri, const Setup& setup) {
  std::string error;
  const PgConnection connection = pgConnect(uri, error);
  char sql[2048];
  std::snprintf(sql, sizeof sql, kPgFill, static_cast<long long>(kNow), static_cast<long long>(kYear),
                static_cast<long long>(setup.names), static_cast<long long>(setup.names),
                static_cast<long long>(kScoreRange), static_cast<long long>(kScoreRange),
                static_cast<long long>(setup.games));
  const PgResult result =
      connection && pgMigrate(connection.get(), 1, error) ? pgExec(connection.get(), sql) : nullptr;
  if (!pgOk(result.get())) {
    std::printf("cannot fill the PostgreSQL database: %s %s\n", error.c_str(),
                pgError(connection.get()).c_str());
    return false;
  }
  return true;
}

// Each read with the parameters of one of its timed calls: a page of the current week deep
// in the table, and one player's view.
void printPgPlans(const std::string& uri) {
  std::string error;
  const PgConnection connection = pgConnect(uri, error);
  pgExec(connection.get(), "VACUUM ANALYZE");
  const std::string week = std::to_string(periodStart(Period::Week, kNow));
  const std::string day = std::to_string(periodStart(Period::Day, kNow));
  const std::string month = std::to_string(periodStart(Period::Month, kNow));
  const struct {
    const char* sql;
    std::string arguments;
  } planned[] = {
      {kPgAllTimePage, "45000, 50"},
      {kPgPeriodPage, "1, " + week + ", 5000, 50"},
      {kPgPlayerBests, "'player004242', " + day + ", " + week + ", " + month},
      {kPgRecentGames, "'player004242', 20"},
  };
  for (const auto& one : planned) {
    pgExec(connection.get(), "DEALLOCATE ALL");
    pgExec(connection.get(), (std::string("PREPARE planned AS ") + one.sql).c_str());
    const PgResult result =
        pgExec(connection.get(),
               ("EXPLAIN (ANALYZE, BUFFERS, COSTS OFF) EXECUTE planned(" + one.arguments + ")").c_str());
    std::printf("PostgreSQL plan of (%s):%s\n", one.arguments.c_str(), one.sql);
    for (int row = 0; result && row < PQntuples(result.get()); ++row) {
      std::printf("  %s\n", pgText(result.get(), row, 0).value_or("").c_str());
    }
  }
}

void benchPostgres(const Setup& setup) {
  std::string error;
  std::optional<PgCluster> cluster = createPgCluster(newPgClusterDir(), true, error);
  if (!cluster || !createPgDatabase(*cluster, "board", error)) {
    std::printf("PostgreSQL: no scratch cluster (%s); skipped\n", error.c_str());
    if (cluster) {
      removePgCluster(*cluster);
    }
    return;
  }
  const std::string uri = pgTcpUri(*cluster, "board");
  auto start = Clock::now();
  if (fillPostgres(uri, setup)) {
    std::printf("PostgreSQL: %lld games written in %.1f s\n", static_cast<long long>(setup.games),
                msSince(start) / 1000);
    start = Clock::now();
    std::optional<Store> store = openStore(uri, error);
    std::printf("PostgreSQL: migrated and period rows built in %.1f s %s\n", msSince(start) / 1000,
                error.c_str());
    if (store) {
      printPgPlans(uri);
      timeReads(*store, setup);
      closeStore(*store);
    }
  }
  removePgCluster(*cluster);
}

} // namespace

int main(int argc, char** argv) {
  const std::string backEnd = argc > 1 ? argv[1] : "sqlite";
  Setup setup;
  setup.games = argc > 2 ? std::atoll(argv[2]) : setup.games;
  setup.names = argc > 3 ? std::atoll(argv[3]) : setup.names;
  setup.calls = argc > 4 ? std::atoi(argv[4]) : setup.calls;
  if ((backEnd != "sqlite" && backEnd != "postgres") || setup.games < 1 || setup.names < 1 ||
      setup.calls < 1) {
    std::fprintf(stderr, "usage: board_bench [sqlite|postgres] [games] [names] [calls]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows as it comes, also into a file
  setTimeZone("UTC");
  std::printf("%s: %lld games by %lld names over a year, %d calls of each read, pages of %d\n",
              backEnd.c_str(), static_cast<long long>(setup.games), static_cast<long long>(setup.names),
              setup.calls, kPage);
  backEnd == "sqlite" ? benchSqlite(setup) : benchPostgres(setup);
  return 0;
}

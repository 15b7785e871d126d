/*
 * Gives each test a database of its own on either back-end and runs SQL on it. SQLite needs only a
 * file path in the scratch folder, while PostgreSQL needs a cluster, which `sharedPgCluster` finds
 * or starts the first time it is asked. The constructor settles `location_`, and `exec` and
 * `loadSchema1` then work from it.
 */
#include "test_database.hpp"

#include "server/pg.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {

// The shared cluster: found where the fixture put it, or started here and removed at exit.
struct SharedCluster {
  PgCluster cluster;
  // Stays false for a cluster found through the environment, which the destructor then leaves
  // running.
  bool owned = false;

  SharedCluster() {
    // A variable that is set but empty counts as unset. One that names a folder without a cluster
    // is an error, with no falling back to starting one.
    if (const char* dir = std::getenv("FROSTLYN_TEST_PG_DIR"); dir != nullptr && *dir != '\0') {
      const std::optional<PgCluster> found = loadPgCluster(dir);
      if (!found) {
        throw std::runtime_error(std::string("no test cluster in ") + dir);
      }
      cluster = *found;
      return;
    }
    std::string error;
    const std::optional<PgCluster> made = createPgCluster(newPgClusterDir(), false, error);
    if (!made) {
      throw std::runtime_error("cannot start a PostgreSQL test cluster: " + error);
    }
    cluster = *made;
    owned = true;
  }
  ~SharedCluster() {
    if (owned) {
      removePgCluster(cluster);
    }
  }
  SharedCluster(const SharedCluster&) = delete;
  SharedCluster& operator=(const SharedCluster&) = delete;
};

std::string newDatabaseName() {
  static std::atomic<int> counter{0};
  // The process id keeps test programs that share a cluster apart, and the counter the databases
  // within one: process 4242 makes "t4242_1", then "t4242_2".
  return "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

} // namespace

std::string backEndName(const ::testing::TestParamInfo<BackEnd>& info) {
  return info.param == BackEnd::Sqlite ? "SQLite" : "PostgreSQL";
}

const PgCluster& sharedPgCluster() {
  // Built on the first call. If that throws, the static stays unbuilt and the next call tries
  // again.
  static const SharedCluster shared;
  return shared.cluster;
}

TestDatabase::TestDatabase(BackEnd backEnd) : backEnd_(backEnd) {
  if (backEnd == BackEnd::Sqlite) {
    // Only the path is settled here; SQLite creates the file when it is first opened.
    location_ = (dir_.path() / "scores.db").string();
    return;
  }
  const PgCluster& cluster = sharedPgCluster();
  std::string error;
  const std::string name = newDatabaseName();
  if (!createPgDatabase(cluster, name, error)) {
    throw std::runtime_error("cannot create a test database: " + error);
  }
  // A name here is what tells the destructor that there is a database to drop.
  pgName_ = name;
  location_ = pgTcpUri(cluster, name);
}

TestDatabase::~TestDatabase() {
  if (!pgName_.empty()) {
    dropPgDatabase(sharedPgCluster(), pgName_);
  }
}

// Each call opens its own connection, so temporary tables or an open transaction do not last from
// one call to the next.
bool TestDatabase::exec(const std::string& sql, std::string& error) const {
  if (backEnd_ == BackEnd::Postgres) {
    const PgConnection connection = pgConnect(location_, error);
    const PgResult result = connection ? pgExec(connection.get(), sql.c_str()) : nullptr;
    if (connection && !pgOk(result.get())) {
      error = pgError(connection.get());
    }
    return pgOk(result.get());
  }
  sqlite3* db = nullptr;
  char* message = nullptr;
  const bool ok = sqlite3_open(location_.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
  // A failed open leaves no `message`, so the text then comes from the handle, and must be copied
  // before the handle is closed.
  error = message != nullptr ? message : (ok ? "" : sqlite3_errmsg(db));
  sqlite3_free(message);
  // SQLite usually hands out a handle even when the open fails, so it is closed either way.
  sqlite3_close(db);
  return ok;
}

void TestDatabase::loadSchema1() const {
  const std::filesystem::path data = FROSTLYN_TEST_DATA_DIR;
  if (backEnd_ == BackEnd::Sqlite) {
    // `copy_file` throws when the target exists, so this must come before anything opens the new
    // database.
    std::filesystem::copy_file(data / "schema1.db", location_);
    return;
  }
  // The dump less psql's own commands, which only psql reads.
  std::ifstream dump(data / "schema1_pg.sql");
  std::string sql;
  for (std::string line; std::getline(dump, line);) {
    // `getline` drops the line ends, so they are put back; otherwise a `--` comment would swallow
    // the statement after it.
    sql += line.starts_with("\\") ? "" : line + "\n";
  }
  std::string error;
  if (!exec(sql, error)) {
    throw std::runtime_error("cannot load the schema 1 dump: " + error);
  }
}

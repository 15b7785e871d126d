#include "test_database.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace {

// The shared cluster: found where the fixture put it, or started here and removed at exit.
struct SharedCluster {
  PgCluster cluster;
  bool owned = false;

  SharedCluster() {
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
  return "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

} // namespace

std::string backEndName(const ::testing::TestParamInfo<BackEnd>& info) {
  return info.param == BackEnd::Sqlite ? "SQLite" : "PostgreSQL";
}

const PgCluster& sharedPgCluster() {
  static const SharedCluster shared;
  return shared.cluster;
}

TestDatabase::TestDatabase(BackEnd backEnd) {
  if (backEnd == BackEnd::Sqlite) {
    location_ = (dir_.path() / "scores.db").string();
    return;
  }
  const PgCluster& cluster = sharedPgCluster();
  std::string error;
  const std::string name = newDatabaseName();
  if (!createPgDatabase(cluster, name, error)) {
    throw std::runtime_error("cannot create a test database: " + error);
  }
  pgName_ = name;
  location_ = pgTcpUri(cluster, name);
}

TestDatabase::~TestDatabase() {
  if (!pgName_.empty()) {
    dropPgDatabase(sharedPgCluster(), pgName_);
  }
}

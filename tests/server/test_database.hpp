#pragma once

// The store's two back-ends as a test parameter, and a fresh empty database of
// either for one test. PostgreSQL databases live on one cluster per test run: the
// one CTest's fixture started (FROSTLYN_TEST_PG_DIR names its folder), or else one
// this program starts on first use and removes at its exit.

#include "pg_cluster.hpp"
#include "scored_process.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

enum class BackEnd { Sqlite, Postgres };

// How test names and messages show the parameter.
inline void PrintTo(BackEnd backEnd, std::ostream* out) {
  *out << (backEnd == BackEnd::Sqlite ? "SQLite" : "PostgreSQL");
}

inline constexpr BackEnd kBackEnds[] = {BackEnd::Sqlite, BackEnd::Postgres};

// "SQLite" or "PostgreSQL", for the names of parametrised tests.
std::string backEndName(const ::testing::TestParamInfo<BackEnd>& info);

// The cluster the program's tests share; throws std::runtime_error when there is none.
const PgCluster& sharedPgCluster();

// A new empty database: a file in a scratch folder, or a database of its own on the
// shared cluster, dropped (its sessions ended) when this ends.
class TestDatabase {
public:
  explicit TestDatabase(BackEnd backEnd);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // What --db and openStore take: the file's path or the connection URI.
  const std::string& location() const { return location_; }
  const std::filesystem::path& scratch() const { return dir_.path(); }

private:
  TempDir dir_;
  std::string pgName_; // empty for SQLite
  std::string location_;
};

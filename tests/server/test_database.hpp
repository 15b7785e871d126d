#pragma once

// The store's two back-ends as a test parameter, and a fresh empty database of
// either for one test. PostgreSQL databases live on one cluster per test run: the
// one CTest's fixture started (FROSTLYN_TEST_PG_DIR names its folder), or else one
// this program starts on first use and removes at its exit.

#include "pg_cluster.hpp"
#include "scored_process.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

enum class BackEnd { Sqlite, Postgres };

// How test names and messages show the parameter.
inline void PrintTo(BackEnd backEnd, std::ostream* out) {
  *out << (backEnd == BackEnd::Sqlite ? "SQLite" : "PostgreSQL");
}

inline constexpr BackEnd kBackEnds[] = {BackEnd::Sqlite, BackEnd::Postgres};

// "SQLite" or "PostgreSQL", for the names of parametrised tests.
std::string backEndName(const ::testing::TestParamInfo<BackEnd>& info);

// Each player's best in the schema 1 fixture (loadSchema1), best first, ties in the order they
// were reached; names as that release stored them (a trailing blank, a decomposed accent).
inline const std::pair<const char*, std::int32_t> kSchema1Bests[] = {
    {"Liv", 2147483647}, {"Kari ", 800},      {"Ola", 700},
    {"Kari", 700},       {"\xC3\x85se", 650}, {"\xC3\x86rlig \xC3\x98yvind", 650},
    {"Per", 500},        {"kari", 100},       {"e\xCC\x81", 60}};
inline constexpr std::int64_t kSchema1Games = 13;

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

  // Runs SQL statements on the database as an administrator would, beside the server; false
  // and why on failure.
  bool exec(const std::string& sql, std::string& error) const;

  // Fills the new database with what frostlyn-scored 1.0.0 (schema 1) left after thirteen
  // games: tests/server/data, an SQLite file and a dump of a PostgreSQL database.
  void loadSchema1() const;

private:
  BackEnd backEnd_;
  TempDir dir_;
  std::string pgName_; // empty for SQLite
  std::string location_;
};

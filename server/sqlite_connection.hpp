#pragma once

// Connections to the SQLite file and their statements: handles that close themselves, and the
// few calls every user of a connection needs (the store, its checkpoints, its backup).

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// A connection for one thread at a time, with extended result codes and the busy time-out;
// nothing and why on failure.
Connection openConnection(const std::string& path, int flags, std::string& error);

// Runs SQL text (any number of statements); false and why on failure.
bool exec(sqlite3* db, const char* sql, std::string& error);

// A statement kept for many uses; nothing on failure (sqlite3_errmsg says why).
Statement prepare(sqlite3* db, const char* sql);

// Runs a statement to its end and makes it ready for the next use.
bool run(sqlite3_stmt* statement);

// The single integer a statement gives, made ready for the next use; nothing on failure.
std::optional<std::int64_t> readInteger(sqlite3_stmt* statement);

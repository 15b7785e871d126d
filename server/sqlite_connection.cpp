/*
 * Opens connections and runs statements for the store; run and readInteger leave a statement reset
 * and unbound even after a failure, so a cached one can be bound again at once.
 */
#include "server/sqlite_connection.hpp"

Connection openConnection(const std::string& path, int flags, std::string& error) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before the check, since a failed open usually still yields a handle, which holds the
  // message and must be closed.
  Connection db(raw);
  if (rc != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
    return nullptr;
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  return db;
}

bool exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) {
    return true;
  }
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  return Statement(raw);
}

bool run(sqlite3_stmt* statement) {
  // One step only: a statement that gives a row returns false.
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  // A reset keeps bindings, and SQLITE_STATIC ones would still point at the caller's text.
  sqlite3_clear_bindings(statement);
  return rc == SQLITE_DONE;
}

std::optional<std::int64_t> readInteger(sqlite3_stmt* statement) {
  std::optional<std::int64_t> value;
  // No row and an error both give nothing; an SQL NULL reads as 0.
  if (sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return value;
}

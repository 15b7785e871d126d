#pragma once

// A thin layer over libpq, PostgreSQL's C client: its handles as owning pointers,
// connecting with the server's defaults, and running statements with text
// parameters. Nothing here knows the score server's tables.

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PgConnectionCloser {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct PgResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgConnection = std::unique_ptr<PGconn, PgConnectionCloser>;
using PgResult = std::unique_ptr<PGresult, PgResultClearer>;

// Defaults the URI may override: how long a connection attempt may take, and how
// long one statement may run, so a database that is down or stuck fails a request
// within seconds instead of holding it.
inline constexpr const char* kPgConnectTimeoutSeconds = "3";
inline constexpr const char* kPgStatementOptions = "-c statement_timeout=5000";

// --- Connection strings: a URI or libpq's keyword form

// "postgresql://..." or "postgres://...", the two prefixes libpq takes for a URI, in any case.
bool isPostgresUri(std::string_view text);

// libpq's keyword form: "host=... dbname=..." (a keyword, then '=').
bool isPgKeywordForm(std::string_view text);

// The string as libpq reads it: a URI's scheme in lower case, anything else as it is.
std::string pgConnectionString(std::string_view text);

// "DBNAME on HOST:PORT (PostgreSQL)", for messages: never the user or a password. Takes a
// connection string in either form, as pgConnectionString leaves it.
std::string describePgUri(const std::string& uri);

// Nothing when the connection string can be used, else why not: unreadable, or holding a
// password (which belongs in ~/.pgpass or PGPASSFILE, not on a command line).
std::optional<std::string> checkPgUri(const std::string& uri);

// --- Connections

// Connects with the defaults above under the URI's own parameters, UTF-8 always;
// nothing and libpq's reason on failure.
PgConnection pgConnect(const std::string& uri, std::string& error);

// False when the connection is broken, also when the server closed it while it sat idle.
bool pgUsable(PGconn* connection);

// The connection's last error on one line.
std::string pgError(PGconn* connection);

// --- Statements

// Runs one statement with text parameters (they must hold no NUL byte); several
// statements separated by ';' when there are no parameters.
PgResult pgExec(PGconn* connection, const char* sql, const std::vector<std::string>& parameters = {});

// Prepares a statement under `name` for pgExecPrepared; false on failure.
bool pgPrepare(PGconn* connection, const char* name, const char* sql);
PgResult pgExecPrepared(PGconn* connection, const char* name, const std::vector<std::string>& parameters);

// The statement succeeded (with or without rows).
bool pgOk(const PGresult* result);

// The five-character SQLSTATE of a failed statement, empty when there is none.
std::string pgState(const PGresult* result);

// One field as text (its exact bytes) or as an integer; nothing when absent, NULL or unreadable.
std::optional<std::string> pgText(const PGresult* result, int row, int column);
std::optional<std::int64_t> pgInteger(const PGresult* result, int row, int column);

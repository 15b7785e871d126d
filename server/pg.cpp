/*
 * Wraps libpq: recognises and checks connection strings, opens connections with fixed settings,
 * runs statements and reads their results. checkPgUri and describePgUri only parse the string,
 * while pgConnect uses it to reach the server. A statement's result should pass pgOk before pgText
 * or pgInteger reads it, and a prepared statement needs pgPrepare first on the same connection.
 * Parameters and results travel as text, and libpq's failures come back as null, false or an empty
 * value.
 */
#include "server/pg.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

namespace {

// libpq allocates the option array together with its strings, so its own function must free it,
// not delete.
struct ConninfoFreer {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Conninfo = std::unique_ptr<PQconninfoOption, ConninfoFreer>;

// The URI's parameters as libpq reads them (only those it gives); nothing when it cannot.
Conninfo parseConninfo(const std::string& uri) {
  // libpq allocates a message only on failure, and the caller must free it. On success it stays
  // null, which PQfreemem accepts.
  char* message = nullptr;
  Conninfo options(PQconninfoParse(uri.c_str(), &message));
  PQfreemem(message);
  return options;
}

// The value of one parameter the URI gives, empty when it gives none.
std::string valueOf(const PQconninfoOption* options, const char* keyword) {
  // The array ends with an entry whose keyword is null. An option the string does not set is still
  // listed, with a null value. The array itself must not be null.
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::strcmp(option->keyword, keyword) == 0 && option->val != nullptr) {
      return option->val;
    }
  }
  return "";
}

// Our defaults come before the URI, which may override them; the encoding after it:
// names are UTF-8 bytes and must reach the database unchanged.
constexpr std::array<const char*, 10> kKeywords{
    "connect_timeout",  "fallback_application_name", "options", "keepalives_idle", "keepalives_interval",
    "keepalives_count", "tcp_user_timeout",          "dbname",  "client_encoding", nullptr};
// The index of "dbname" in kKeywords, counted from 0; it must change if an entry is added or
// removed before it.
constexpr std::size_t kUriSlot = 7;

void ignoreNotice(void*, const char*) {}

// libpq's two URI prefixes; it reads them in lower case only.
constexpr std::array<std::string_view, 2> kPgUriSchemes{"postgresql://", "postgres://"};

// The size is compared first because std::equal reads as many characters from the text as the
// prefix has. The casts matter since tolower is undefined for negative values, which bytes above
// 127 can be.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The pointers borrow from the strings, so the vector must outlive the call they are passed to and
// stay unchanged. An empty string is sent as empty text, not as NULL.
std::vector<const char*> paramPointers(const std::vector<std::string>& parameters) {
  std::vector<const char*> pointers;
  pointers.reserve(parameters.size());
  for (const std::string& parameter : parameters) {
    pointers.push_back(parameter.c_str());
  }
  return pointers;
}

} // namespace

bool isPostgresUri(std::string_view text) {
  return startsWithNoCase(text, kPgUriSchemes[0]) || startsWithNoCase(text, kPgUriSchemes[1]);
}

// Judges by the first word alone: "host = db" qualifies, while "scores.db" stops at the dot and
// does not.
bool isPgKeywordForm(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t");
  const std::size_t keywordStart = std::min(at, text.size());
  while (at < text.size() && (std::isalpha(static_cast<unsigned char>(text[at])) != 0 || text[at] == '_')) {
    ++at;
  }
  if (at == keywordStart) {
    return false;
  }
  at = text.find_first_not_of(" \t", at);
  // After a lone word or blank text `at` is npos, which fails the size test, so text[at] is not
  // read.
  return at < text.size() && text[at] == '=';
}

std::string pgConnectionString(std::string_view text) {
  std::string connection(text);
  if (isPostgresUri(text)) {
    const std::size_t schemeEnd = connection.find(':');
    std::transform(connection.begin(), connection.begin() + static_cast<std::ptrdiff_t>(schemeEnd),
                   connection.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  return connection;
}

std::string describePgUri(const std::string& uri) {
  const Conninfo options = parseConninfo(uri);
  if (!options) {
    return "an unreadable connection string (PostgreSQL)";
  }
  const std::string name = valueOf(options.get(), "dbname");
  const std::string host = valueOf(options.get(), "host");
  const std::string port = valueOf(options.get(), "port");
  std::string text = (name.empty() ? std::string("(default)") : name) + " on ";
  text += host.empty() ? "the default host" : host;
  return (port.empty() ? text : text + ":" + port) + " (PostgreSQL)";
}

// Returns the reason for refusing, so an empty optional means the string is accepted. The password
// is looked up after parsing, which finds it after the user name as well as in a password
// parameter.
std::optional<std::string> checkPgUri(const std::string& uri) {
  const Conninfo options = parseConninfo(uri);
  if (!options) {
    // libpq's reason may quote a piece of the URI, which could be a password.
    return std::string("unreadable connection string; its forms are postgresql://USER@HOST:PORT/DBNAME"
                       "?PARAMETER=VALUE and host=HOST port=PORT dbname=DBNAME");
  }
  if (!valueOf(options.get(), "password").empty()) {
    return std::string("the connection string holds a password; put it in ~/.pgpass or the file PGPASSFILE "
                       "names");
  }
  return std::nullopt;
}

PgConnection pgConnect(const std::string& uri, std::string& error) {
  // Paired with kKeywords by position, with null ending both lists. Unless the URI overrides them,
  // probes start after 5 idle seconds and repeat every 2, with 3 lost ones ending the connection;
  // tcp_user_timeout is in milliseconds, so 10 seconds.
  std::array<const char*, kKeywords.size()> values{kPgConnectTimeoutSeconds,
                                                   "frostlyn-scored",
                                                   kPgStatementOptions,
                                                   "5",
                                                   "2",
                                                   "3",
                                                   "10000",
                                                   nullptr,
                                                   "UTF8",
                                                   nullptr};
  values[kUriSlot] = uri.c_str();
  // The final 1 makes libpq expand dbname as a whole connection string. Later entries win over
  // earlier ones, which is why the order of kKeywords matters.
  PgConnection connection(PQconnectdbParams(kKeywords.data(), values.data(), 1));
  // A failed attempt still returns an object, which holds the reason; null means no memory. The
  // text is copied before the connection is closed on return.
  if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
    error = connection ? pgError(connection.get()) : "out of memory";
    return nullptr;
  }
  // Notices ("relation already exists, skipping") would otherwise go to stderr.
  PQsetNoticeProcessor(connection.get(), ignoreNotice, nullptr);
  return connection;
}

// Also refuses a connection left inside a transaction or with a command still running. No query is
// sent, so a server that vanished silently can still pass, and the next statement may fail.
bool pgUsable(PGconn* connection) {
  // Reading what arrived notices a server that said goodbye while the connection was idle.
  return connection != nullptr && PQstatus(connection) == CONNECTION_OK && PQconsumeInput(connection) == 1 &&
         PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) == PQTRANS_IDLE;
}

std::string pgError(PGconn* connection) {
  std::string text = connection != nullptr ? PQerrorMessage(connection) : "no connection";
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  // libpq ends its messages with a newline, by now a space.
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// Without parameters PQexec may run several statements separated by semicolons and returns the
// last result. With parameters only one statement is allowed, and the server infers the types of
// $1, $2 and so on.
PgResult pgExec(PGconn* connection, const char* sql, const std::vector<std::string>& parameters) {
  if (parameters.empty()) {
    return PgResult(PQexec(connection, sql));
  }
  const std::vector<const char*> values = paramPointers(parameters);
  return PgResult(PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
}

// The name exists on this connection only, so a new connection must prepare it again.
bool pgPrepare(PGconn* connection, const char* name, const char* sql) {
  const PgResult result(PQprepare(connection, name, sql, 0, nullptr));
  return pgOk(result.get());
}

PgResult pgExecPrepared(PGconn* connection, const char* name, const std::vector<std::string>& parameters) {
  const std::vector<const char*> values = paramPointers(parameters);
  return PgResult(
      PQexecPrepared(connection, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
}

bool pgOk(const PGresult* result) {
  // PQresultStatus accepts null and reports a fatal error for it.
  const ExecStatusType status = PQresultStatus(result);
  return result != nullptr && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

// The five-character SQLSTATE, such as 23505 for a duplicate key. Errors raised by libpq itself,
// such as a lost connection, typically carry none and give an empty string.
std::string pgState(const PGresult* result) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  return state != nullptr ? state : "";
}

// SQL NULL and a row or column past the end both give nothing, while an empty text gives an empty
// string. The copy outlives the result.
std::optional<std::string> pgText(const PGresult* result, int row, int column) {
  if (result == nullptr || row >= PQntuples(result) || column >= PQnfields(result) ||
      PQgetisnull(result, row, column) != 0) {
    return std::nullopt;
  }
  return std::string(PQgetvalue(result, row, column),
                     static_cast<std::size_t>(PQgetlength(result, row, column)));
}

std::optional<std::int64_t> pgInteger(const PGresult* result, int row, int column) {
  const std::optional<std::string> text = pgText(result, row, column);
  std::int64_t value = 0;
  if (!text) {
    return std::nullopt;
  }
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be the number: "12" gives 12, but "12.5" stops at the dot and gives
  // nothing, as does a value too large for 64 bits.
  return ec == std::errc() && end == text->data() + text->size() ? std::optional(value) : std::nullopt;
}

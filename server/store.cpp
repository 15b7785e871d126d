/*
 * Routes storage operations to one of two back-ends, SQLite or PostgreSQL, held in the variant
 * inside Store. openStore picks the back-end from the spelling of the location alone; after that
 * the functions pass their arguments through dispatch, which calls the lambda whose parameter
 * matches the pointer held. The lambdas dereference that pointer without a check, so they may run
 * only between a successful openStore and closeStore. Results come back as the back-end gives
 * them, apart from the score check in recordGame and the file check in storeReady.
 */
#include "server/store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// Both back-ends' functions for one operation; std::visit picks the store's.
template <typename... Calls> struct Overloaded : Calls... { using Calls::operator()...; };

template <typename... Calls> auto dispatch(Store& store, Calls... calls) {
  // std::visit needs a matching lambda for each alternative of the variant, all with one return
  // type, so a further back-end does not compile until each call has its lambda.
  return std::visit(Overloaded<Calls...>{calls...}, store.backEnd);
}

using SqlitePtr = std::unique_ptr<SqliteStore>;
using PgPtr = std::unique_ptr<PgStore>;

// The scheme of text that starts like a URI ("sqlite:", "postgress:"), else nothing.
std::optional<std::string> uriScheme(const std::string& text) {
  const std::size_t colon = text.find(':');
  // A first character that is not a letter rules out paths such as "./a:b" and "/data/a:b".
  if (colon == std::string::npos || colon == 0 || std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
    return std::nullopt;
  }
  // One other character before the colon makes the text a path: the slash in "dir/a:b" does, while
  // "games:old.db" gives the scheme "games".
  const bool schemeLike =
      std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
      });
  return schemeLike ? std::optional(text.substr(0, colon)) : std::nullopt;
}

// Built by appending: GCC 12 warns falsely about a literal joined to a string.
std::string unknownSchemeMessage(const std::string& scheme) {
  std::string message;
  message.push_back('"');
  // Only the scheme is quoted, not the rest of the location, which could hold a password.
  message.append(scheme);
  message.append(
      ":\" is no scheme --db knows; it takes postgresql://USER@HOST:PORT/DBNAME, libpq's "
      "host=HOST dbname=DBNAME, or the path of an SQLite file (./NAME for a file whose name has a colon)");
  return message;
}

// The path names the file the SQLite writer opened (the writer's own check, without its log line).
bool sqliteFileInPlace(const SqliteStore& store) {
  struct stat status {};
  // A removed path makes stat fail; another file moved onto the path passes stat but differs in
  // device or inode.
  return ::stat(store.path.c_str(), &status) == 0 && status.st_dev == store.file.device &&
         status.st_ino == store.file.inode;
}

} // namespace

StoreKind storeKindOf(const std::string& location) {
  // The PostgreSQL forms come first, because a URI has a scheme too and would otherwise end as
  // Unusable.
  if (isPostgresUri(location) || isPgKeywordForm(location)) {
    return StoreKind::Postgres;
  }
  return uriScheme(location) ? StoreKind::Unusable : StoreKind::SqliteFile;
}

std::string describeStore(const std::string& location) {
  switch (storeKindOf(location)) {
  case StoreKind::Postgres: return describePgUri(pgConnectionString(location));
  case StoreKind::Unusable: {
    std::string text = "(--db "; // built by appending: GCC 12 warns falsely about literal + string
    // Unusable is returned only when uriScheme found a scheme, so the optional holds a value here.
    text += *uriScheme(location);
    return text + ":...)";
  }
  default: return location;
  }
}

std::optional<Store> openStore(const std::string& location, std::string& error) {
  switch (storeKindOf(location)) {
  case StoreKind::Postgres: {
    PgPtr pg = openPgStore(pgConnectionString(location), error);
    // A null pointer from the back-end becomes an empty optional, so an opened Store starts with a
    // usable back-end.
    return pg ? std::optional<Store>(Store{std::move(pg)}) : std::nullopt;
  }
  case StoreKind::Unusable: error = unknownSchemeMessage(*uriScheme(location)); return std::nullopt;
  default: {
    SqlitePtr sqlite = openSqliteStore(location, error);
    return sqlite ? std::optional<Store>(Store{std::move(sqlite)}) : std::nullopt;
  }
  }
}

void closeStore(Store& store) {
  // Destroys the back-end and leaves a null pointer in the variant; closing twice does nothing
  // more.
  std::visit([](auto& backEnd) { backEnd.reset(); }, store.backEnd);
}

std::optional<Standing> recordGame(Store& store, const GameRecord& game) {
  // A negative score gives the same empty result as a storage failure and reaches neither
  // back-end.
  if (game.score < 0) {
    return std::nullopt; // the counts of places take scores from 0 to kMaxScore
  }
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteRecordGame(*s, game); },
      [&](PgPtr& s) { return pgRecordGame(*s, game); });
}

std::optional<std::vector<PlayerBest>> topPlayers(Store& store, int limit) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteTopPlayers(*s, limit); },
      [&](PgPtr& s) { return pgTopPlayers(*s, limit); });
}

std::optional<std::vector<GameRecord>> gamesOf(Store& store, const std::string& name) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteGamesOf(*s, name); },
      [&](PgPtr& s) { return pgGamesOf(*s, name); });
}

std::optional<std::int64_t> countPlayers(Store& store) {
  return dispatch(
      store, [](SqlitePtr& s) { return sqliteCountPlayers(*s); },
      [](PgPtr& s) { return pgCountPlayers(*s); });
}

std::optional<std::int64_t> countGames(Store& store) {
  return dispatch(
      store, [](SqlitePtr& s) { return sqliteCountGames(*s); }, [](PgPtr& s) { return pgCountGames(*s); });
}

bool storeReady(Store& store) {
  return dispatch(
      store, [](SqlitePtr& s) { return sqliteFileInPlace(*s) && sqliteCountPlayers(*s).has_value(); },
      [](PgPtr& s) { return pgCountPlayers(*s).has_value(); });
}

StoreOutcome addSession(Store& store, const SessionRecord& session, int maxOpen, std::int64_t nowMs) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteAddSession(*s, session, maxOpen, nowMs); },
      [&](PgPtr& s) { return pgAddSession(*s, session, maxOpen, nowMs); });
}

StoreOutcome takeSession(Store& store, const std::string& id, std::int64_t nowMs, SessionRecord& found) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteTakeSession(*s, id, nowMs, found); },
      [&](PgPtr& s) { return pgTakeSession(*s, id, nowMs, found); });
}

StoreOutcome replaySeen(Store& store, const std::string& hash) {
  // Done means the hash is new, Refused that it is known already; handleUpload goes on only after
  // Done.
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteReplaySeen(*s, hash); },
      [&](PgPtr& s) { return pgReplaySeen(*s, hash); });
}

StoreOutcome keepReceipt(Store& store, const ReceiptRecord& receipt, const std::string& hash,
                         std::int64_t nowMs) {
  // Takes the hash as well as the receipt, so a replay can still be refused as a duplicate here
  // after replaySeen let it through.
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteKeepReceipt(*s, receipt, hash, nowMs); },
      [&](PgPtr& s) { return pgKeepReceipt(*s, receipt, hash, nowMs); });
}

StoreOutcome takeReceipt(Store& store, const std::string& id, std::int32_t score, std::int64_t nowMs,
                         ReceiptRecord& found) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteTakeReceipt(*s, id, score, nowMs, found); },
      [&](PgPtr& s) { return pgTakeReceipt(*s, id, score, nowMs, found); });
}

bool storeRefusal(Store& store, const RefusedUpload& refused) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteStoreRefusal(*s, refused); },
      [&](PgPtr& s) { return pgStoreRefusal(*s, refused); });
}

std::optional<std::vector<RefusedUpload>> refusedUploads(Store& store) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteRefusedUploads(*s); },
      [&](PgPtr& s) { return pgRefusedUploads(*s); });
}

StoreOutcome verifiedReplay(Store& store, std::int64_t gameId, std::string& replay) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteVerifiedReplay(*s, gameId, replay); },
      [&](PgPtr& s) { return pgVerifiedReplay(*s, gameId, replay); });
}

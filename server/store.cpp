#include "server/store.hpp"

#include <utility>

namespace {

// Both back-ends' functions for one operation; std::visit picks the store's.
template <typename... Calls> struct Overloaded : Calls... { using Calls::operator()...; };

template <typename... Calls> auto dispatch(Store& store, Calls... calls) {
  return std::visit(Overloaded<Calls...>{calls...}, store.backEnd);
}

using SqlitePtr = std::unique_ptr<SqliteStore>;
using PgPtr = std::unique_ptr<PgStore>;

} // namespace

std::optional<Store> openStore(const std::string& location, std::string& error) {
  if (isPostgresUri(location)) {
    PgPtr pg = openPgStore(location, error);
    return pg ? std::optional<Store>(Store{std::move(pg)}) : std::nullopt;
  }
  SqlitePtr sqlite = openSqliteStore(location, error);
  return sqlite ? std::optional<Store>(Store{std::move(sqlite)}) : std::nullopt;
}

std::string describeStore(const std::string& location) {
  return isPostgresUri(location) ? describePgUri(location) : location;
}

void closeStore(Store& store) {
  std::visit([](auto& backEnd) { backEnd.reset(); }, store.backEnd);
}

std::optional<Standing> recordGame(Store& store, const GameRecord& game) {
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

#include "server/store.hpp"

#include <utility>

namespace {

// Calls the back-end's own function with the store's alternative.
template <typename Call> auto dispatch(Store& store, Call call) {
  return std::visit([&](auto& backEnd) { return call(*backEnd); }, store.backEnd);
}

} // namespace

std::optional<Store> openStore(const std::string& path, std::string& error) {
  std::unique_ptr<SqliteStore> sqlite = openSqliteStore(path, error);
  if (!sqlite) {
    return std::nullopt;
  }
  return Store{std::move(sqlite)};
}

void closeStore(Store& store) {
  std::visit([](auto& backEnd) { backEnd.reset(); }, store.backEnd);
}

std::optional<Standing> recordGame(Store& store, const GameRecord& game) {
  return dispatch(store, [&](SqliteStore& s) { return sqliteRecordGame(s, game); });
}

std::optional<std::vector<PlayerBest>> topPlayers(Store& store, int limit) {
  return dispatch(store, [&](SqliteStore& s) { return sqliteTopPlayers(s, limit); });
}

std::optional<std::vector<GameRecord>> gamesOf(Store& store, const std::string& name) {
  return dispatch(store, [&](SqliteStore& s) { return sqliteGamesOf(s, name); });
}

std::optional<std::int64_t> countPlayers(Store& store) {
  return dispatch(store, [](SqliteStore& s) { return sqliteCountPlayers(s); });
}

std::optional<std::int64_t> countGames(Store& store) {
  return dispatch(store, [](SqliteStore& s) { return sqliteCountGames(s); });
}

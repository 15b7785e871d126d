/*
 * Sends each leaderboard and moderation operation to the back-end the store holds, SQLite or
 * PostgreSQL. The checks that both would need are made here first, so an out-of-range page or an
 * unnamed moderator never reaches a database. Results and error texts from the chosen back-end
 * pass through unchanged.
 */
#include "server/board.hpp"

#include "server/pg_board.hpp"
#include "server/routes.hpp"
#include "server/sqlite_board.hpp"

#include <array>

namespace {

// Indexed by ModerationAction's value, so the order must follow the enum; a new action needs its
// name at the same position.
constexpr std::array<std::string_view, 4> kActionNames{"hide-game", "hide-name", "ban-name", "ban-address"};

// Both back-ends' functions for one operation; std::visit picks the store's.
template <typename... Calls> struct Overloaded : Calls... { using Calls::operator()...; };

// Merges the lambdas into one overload set, and std::visit calls the one whose parameter fits the
// pointer held. Each alternative needs a matching lambda, and all must return the same type, or
// this does not compile.
template <typename... Calls> auto dispatch(Store& store, Calls... calls) {
  return std::visit(Overloaded<Calls...>{calls...}, store.backEnd);
}

using SqlitePtr = std::unique_ptr<SqliteStore>;
using PgPtr = std::unique_ptr<PgStore>;

} // namespace

std::string_view actionName(ModerationAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}

std::optional<ModerationAction> actionFromName(std::string_view name) {
  // The reverse of actionName: the index of the match is the enum value, so "ban-name" at index 2
  // gives BanName.
  for (std::size_t i = 0; i < kActionNames.size(); ++i) {
    if (kActionNames[i] == name) {
      return static_cast<ModerationAction>(i);
    }
  }
  return std::nullopt;
}

std::optional<BoardPage> boardPage(Store& store, Period period, std::int64_t now, int offset, int limit) {
  // A caller cannot tell this refusal from a storage failure, as both come back empty; hence it
  // must check the range itself to answer properly.
  if (offset < 0 || offset > kMaxOffset || limit < 1 || limit > kPageRows) {
    return std::nullopt;
  }
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteBoardPage(*s, period, now, offset, limit); },
      [&](PgPtr& s) { return pgBoardPage(*s, period, now, offset, limit); });
}

std::optional<PlayerView> playerView(Store& store, const std::string& name, std::int64_t now, bool& found) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqlitePlayerView(*s, name, now, found); },
      [&](PgPtr& s) { return pgPlayerView(*s, name, now, found); });
}

std::optional<std::int64_t> moderate(Store& store, ModerationAction action, const std::string& target,
                                     const std::string& actor, const std::string& reason, std::int64_t now,
                                     std::string& error) {
  // Cleared first so that a text left from an earlier call is not taken for this one's.
  error.clear();
  if (actor.empty() || reason.empty()) {
    error = actor.empty() ? "who moderates must be named" : "a reason is needed";
    return std::nullopt;
  }
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteModerate(*s, action, target, actor, reason, now, error); },
      [&](PgPtr& s) { return pgModerate(*s, action, target, actor, reason, now, error); });
}

bool undoModeration(Store& store, std::int64_t entryId, const std::string& actor, const std::string& reason,
                    std::int64_t now, std::string& error) {
  error.clear();
  if (actor.empty() || reason.empty()) {
    error = actor.empty() ? "who moderates must be named" : "a reason is needed";
    return false;
  }
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteUndoModeration(*s, entryId, actor, reason, now, error); },
      [&](PgPtr& s) { return pgUndoModeration(*s, entryId, actor, reason, now, error); });
}

std::optional<std::vector<ModerationEntry>> moderationLog(Store& store, int limit) {
  // An empty list, not an empty optional, because asking for no entries is no storage failure.
  if (limit < 1) {
    return std::vector<ModerationEntry>{};
  }
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteModerationLog(*s, limit); },
      [&](PgPtr& s) { return pgModerationLog(*s, limit); });
}

std::optional<Banned> bannedFrom(Store& store, const std::string& name, const std::string& clientAddress) {
  return dispatch(
      store, [&](SqlitePtr& s) { return sqliteBannedFrom(*s, name, clientAddress); },
      [&](PgPtr& s) { return pgBannedFrom(*s, name, clientAddress); });
}

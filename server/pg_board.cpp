// Not yet there on PostgreSQL: every call fails as storage would.

#include "server/pg_board.hpp"

std::optional<BoardPage> pgBoardPage(PgStore&, Period, std::int64_t, int, int) { return std::nullopt; }

std::optional<PlayerView> pgPlayerView(PgStore&, const std::string&, std::int64_t, bool& found) {
  found = true;
  return std::nullopt;
}

std::optional<std::int64_t> pgModerate(PgStore&, ModerationAction, const std::string&, const std::string&,
                                       const std::string&, std::int64_t, std::string& error) {
  error = "storage: moderation is not available on PostgreSQL yet";
  return std::nullopt;
}

bool pgUndoModeration(PgStore&, std::int64_t, std::int64_t, std::string& error) {
  error = "storage: moderation is not available on PostgreSQL yet";
  return false;
}

std::optional<std::vector<ModerationEntry>> pgModerationLog(PgStore&, int) { return std::nullopt; }

std::optional<Banned> pgBannedFrom(PgStore&, const std::string&, const std::string&) { return std::nullopt; }

// Periods, pages, player views and moderation on PostgreSQL. Each read is one statement on a
// pooled connection, so a page is one snapshot; each moderation is one call of a function of
// schema 4 (pg_store.cpp), which takes the writers' lock and recomputes what it touched.

#include "server/pg_board.hpp"

#include "scores/player_name.hpp"
#include "server/client_address.hpp"
#include "server/periods.hpp"

#include <arpa/inet.h>
#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace {

// --- Statements

constexpr const char* kNamesWithoutKey =
    "SELECT DISTINCT g.name FROM games AS g WHERE NOT EXISTS (SELECT 1 FROM name_keys AS k WHERE k.name = g.name)";
constexpr const char* kSetTimeZone = "SELECT frostlyn_set_time_zone($1::text)";
// Servers starting together take turns; a rebuild of a large table may take longer than a request.
constexpr const char* kBeginBoardSetUp =
    "BEGIN; SET LOCAL statement_timeout = 0; SELECT pg_advisory_xact_lock(5067199750060398926)";
constexpr const char* kCopyNameKeys = "COPY name_keys (name, name_key) FROM STDIN";




constexpr const char* kModerate = "SELECT entry, failure FROM frostlyn_moderate($1::text, $2::text, $3::text, "
                                  "$4::text, $5::text, $6::bigint)";
constexpr const char* kUndo = "SELECT failure FROM frostlyn_undo_moderation($1::bigint, $2::bigint)";
constexpr const char* kLog = "SELECT id, at, action, target, actor, reason, undone_at FROM moderation_log "
                             "ORDER BY id DESC LIMIT $1::integer";
constexpr const char* kBanned = R"sql(
SELECT CASE
  WHEN EXISTS (SELECT 1 FROM moderation_log WHERE action = 'ban-name' AND target_key = $1::text AND undone_at = 0) THEN 1
  WHEN EXISTS (SELECT 1 FROM moderation_log WHERE action = 'ban-address' AND target_key = $2::text AND undone_at = 0) THEN 2
  ELSE 0 END
)sql";

constexpr ModerationAction kActions[] = {ModerationAction::HideGame, ModerationAction::HideName,
                                         ModerationAction::BanName, ModerationAction::BanAddress};

struct MallocFreer {
  void operator()(utf8proc_uint8_t* bytes) const { std::free(bytes); }
};

// --- Reading rows

// A row of a page: place, name, best, best_at, best_game, verified from `column` on.
std::optional<PlayerBest> readBest(const PGresult* result, int row, int column, std::int64_t place) {
  const auto name = pgText(result, row, column);
  const auto best = pgInteger(result, row, column + 1);
  const auto bestAt = pgInteger(result, row, column + 2);
  const auto bestGame = pgInteger(result, row, column + 3);
  const auto verified = pgInteger(result, row, column + 4);
  if (!name || !best || !bestAt || !bestGame || !verified) {
    return std::nullopt;
  }
  return PlayerBest{clampToInt32(place), *name, static_cast<std::int32_t>(*best), *bestAt, *bestGame,
                    *verified != 0};
}

// The rows of a page: the first row's place is given, a later row shares the place of the one
// before it when their bests are equal and is otherwise placed by its position.
std::optional<BoardPage> readPage(const PGresult* result, int offset) {
  const auto total = pgInteger(result, 0, 0);
  if (!total) {
    return std::nullopt;
  }
  BoardPage page{{}, *total};
  if (PQgetisnull(result, 0, 2)) {
    return page; // past the end
  }
  const auto firstPlace = pgInteger(result, 0, 1);
  for (int row = 0; firstPlace && row < PQntuples(result); ++row) {
    const std::int64_t place = row == 0 ? *firstPlace : offset + row + 1;
    std::optional<PlayerBest> best = readBest(result, row, 2, place);
    if (!best) {
      return std::nullopt;
    }
    if (row > 0 && best->best == page.rows.back().best) {
      best->place = page.rows.back().place;
    }
    page.rows.push_back(std::move(*best));
  }
  return firstPlace ? std::optional<BoardPage>(std::move(page)) : std::nullopt;
}

// kPgPlayerBests' rows into the view; false when a row is unreadable.
bool readPlayerBests(const PGresult* result, PlayerView& view) {
  if (PQntuples(result) != kPeriodCount) {
    return false;
  }
  for (int row = 0; row < kPeriodCount; ++row) {
    const auto total = pgInteger(result, row, 6);
    if (!total) {
      return false;
    }
    view.totals[row] = *total;
    view.best[row] = PlayerBest{0, view.name, 0, 0, 0, false};
    if (PQgetisnull(result, row, 1)) {
      continue; // no game in this period
    }
    const auto place = pgInteger(result, row, 5);
    const auto best = pgInteger(result, row, 1);
    const auto bestAt = pgInteger(result, row, 2);
    const auto bestGame = pgInteger(result, row, 3);
    const auto verified = pgInteger(result, row, 4);
    if (!place || !best || !bestAt || !bestGame || !verified) {
      return false;
    }
    view.best[row] = {clampToInt32(*place), view.name, static_cast<std::int32_t>(*best), *bestAt, *bestGame,
                      *verified != 0};
  }
  return true;
}

std::optional<std::vector<RecentGame>> readRecent(const PGresult* result) {
  std::vector<RecentGame> games;
  for (int row = 0; row < PQntuples(result); ++row) {
    const auto id = pgInteger(result, row, 0);
    const auto score = pgInteger(result, row, 1);
    const auto playedAt = pgInteger(result, row, 2);
    const auto verified = pgInteger(result, row, 3);
    if (!id || !score || !playedAt || !verified) {
      return std::nullopt;
    }
    games.push_back({*id, static_cast<std::int32_t>(*score), *playedAt, *verified != 0});
  }
  return games;
}

std::optional<ModerationEntry> readEntry(const PGresult* result, int row) {
  const auto id = pgInteger(result, row, 0);
  const auto at = pgInteger(result, row, 1);
  const auto action = pgText(result, row, 2);
  const auto target = pgText(result, row, 3);
  const auto actor = pgText(result, row, 4);
  const auto reason = pgText(result, row, 5);
  const auto undoneAt = pgInteger(result, row, 6);
  if (!id || !at || !action || !target || !actor || !reason || !undoneAt) {
    return std::nullopt;
  }
  for (const ModerationAction known : kActions) {
    if (actionName(known) == *action) {
      return ModerationEntry{*id, *at, known, *target, *actor, *reason, *undoneAt};
    }
  }
  return std::nullopt;
}

// --- Moderation's targets

// A game's number as the log keeps it: digits only, no sign, no leading zero.
std::optional<std::string> gameKey(const std::string& target) {
  if (target.empty() || target.size() > 18 || target[0] == '0' ||
      target.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return target;
}

bool isAddress(const std::string& target) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, target.c_str(), bytes) == 1 || inet_pton(AF_INET6, target.c_str(), bytes) == 1;
}

// The key the rules of `action` match `target` by; nothing and why when it is none.
std::optional<std::string> targetKey(ModerationAction action, const std::string& target, std::string& error) {
  if (action == ModerationAction::HideGame) {
    std::optional<std::string> key = gameKey(target);
    if (!key) {
      error = "no such game";
    }
    return key;
  }
  if (action == ModerationAction::BanAddress) {
    if (!isAddress(target)) {
      error = "not an IP address";
      return std::nullopt;
    }
    return rateKey(target);
  }
  const std::optional<std::string> name = normalisePlayerName(target);
  if (!name) {
    error = "not a player's name";
    return std::nullopt;
  }
  return pgNameKey(*name);
}

std::string alreadyInForce(ModerationAction action) {
  return action == ModerationAction::HideGame || action == ModerationAction::HideName ? "already hidden"
                                                                                      : "already banned";
}

// What the log shows as the target: a name as it is stored, others as given.
std::string shownTarget(ModerationAction action, const std::string& target) {
  const bool isName = action == ModerationAction::HideName || action == ModerationAction::BanName;
  return isName ? normalisePlayerName(target).value_or(target) : target;
}

// --- Set-up

// The process's own zone is unknown to the database: its rows are then computed in UTC.
std::string sqlZone(const std::string& zone) { return zone == kProcessZone ? "UTC" : zone; }

// A field of COPY's text format: its backslash, tab and line breaks escaped.
void appendCopyField(std::string& line, const std::string& field) {
  for (const char c : field) {
    switch (c) {
    case '\\': line += "\\\\"; break;
    case '\t': line += "\\t"; break;
    case '\n': line += "\\n"; break;
    case '\r': line += "\\r"; break;
    default: line += c;
    }
  }
}

// Keys for the names stored without one, in one COPY: a large table's names at start-up.
bool addNameKeys(PGconn* connection) {
  const PgResult names = pgExec(connection, kNamesWithoutKey);
  if (!pgOk(names.get())) {
    return false;
  }
  std::string rows;
  for (int row = 0; row < PQntuples(names.get()); ++row) {
    const std::string name = pgText(names.get(), row, 0).value_or("");
    appendCopyField(rows, name);
    rows += '\t';
    appendCopyField(rows, pgNameKey(name));
    rows += '\n';
  }
  if (rows.empty()) {
    return true;
  }
  if (PQresultStatus(pgExec(connection, kCopyNameKeys).get()) != PGRES_COPY_IN ||
      PQputCopyData(connection, rows.data(), static_cast<int>(rows.size())) != 1 ||
      PQputCopyEnd(connection, nullptr) != 1) {
    return false;
  }
  const PgResult copied(PQgetResult(connection));
  while (PgResult(PQgetResult(connection))) {
  }
  return pgOk(copied.get());
}

} // namespace

std::string pgNameKey(const std::string& name) {
  utf8proc_uint8_t* raw = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()), &raw,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  const std::unique_ptr<utf8proc_uint8_t, MallocFreer> owned(raw);
  return length < 0 ? name : std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
}

bool pgPrepareBoard(PGconn* connection, const std::string& zone, std::string& error) {
  const bool done = pgOk(pgExec(connection, kBeginBoardSetUp).get()) && addNameKeys(connection) &&
                    pgOk(pgExec(connection, kSetTimeZone, {sqlZone(zone)}).get()) &&
                    pgOk(pgExec(connection, "COMMIT").get());
  if (!done) {
    error = pgError(connection);
    pgExec(connection, "ROLLBACK");
  }
  return done;
}

std::optional<BoardPage> pgBoardPage(PgStore& store, Period period, std::int64_t now, int offset, int limit) {
  if (period == Period::All) {
    const PgResult result = pgPooled(store, kPgAllTimePage, {std::to_string(offset), std::to_string(limit)});
    return result ? readPage(result.get(), offset) : std::nullopt;
  }
  const PgResult result =
      pgPooled(store, kPgPeriodPage,
               {std::to_string(static_cast<int>(period)), std::to_string(periodStart(period, now)),
                std::to_string(offset), std::to_string(limit)});
  return result ? readPage(result.get(), offset) : std::nullopt;
}

std::optional<PlayerView> pgPlayerView(PgStore& store, const std::string& name, std::int64_t now, bool& found) {
  found = true;
  const auto start = [now](Period period) { return std::to_string(periodStart(period, now)); };
  const PgResult recent = pgPooled(store, kPgRecentGames, {name, std::to_string(kRecentGames)});
  const PgResult bests =
      recent ? pgPooled(store, kPgPlayerBests, {name, start(Period::Day), start(Period::Week), start(Period::Month)})
             : nullptr;
  if (!bests) {
    return std::nullopt;
  }
  PlayerView view{name, {}, {}, {}};
  std::optional<std::vector<RecentGame>> games = readRecent(recent.get());
  if (!games || !readPlayerBests(bests.get(), view)) {
    return std::nullopt;
  }
  view.recent = std::move(*games);
  found = !view.recent.empty();
  return found ? std::optional<PlayerView>(std::move(view)) : std::nullopt;
}

std::optional<std::int64_t> pgModerate(PgStore& store, ModerationAction action, const std::string& target,
                                       const std::string& actor, const std::string& reason, std::int64_t now,
                                       std::string& error) {
  const std::optional<std::string> key = targetKey(action, target, error);
  if (!key) {
    return std::nullopt;
  }
  const PgResult result = pgPooled(store, kModerate,
                                   {std::string(actionName(action)), shownTarget(action, target), *key, actor,
                                    reason, std::to_string(now)});
  if (!result) {
    error = "storage failed";
    return std::nullopt;
  }
  if (const std::optional<std::string> failure = pgText(result.get(), 0, 1)) {
    error = *failure == "already in force" ? alreadyInForce(action) : *failure;
    return std::nullopt;
  }
  const std::optional<std::int64_t> entry = pgInteger(result.get(), 0, 0);
  if (!entry) {
    error = "storage failed";
  }
  return entry;
}

bool pgUndoModeration(PgStore& store, std::int64_t entryId, std::int64_t now, std::string& error) {
  const PgResult result = pgPooled(store, kUndo, {std::to_string(entryId), std::to_string(now)});
  if (!result) {
    error = "storage failed";
    return false;
  }
  if (const std::optional<std::string> failure = pgText(result.get(), 0, 0)) {
    error = *failure;
    return false;
  }
  return true;
}

std::optional<std::vector<ModerationEntry>> pgModerationLog(PgStore& store, int limit) {
  const PgResult result = pgPooled(store, kLog, {std::to_string(limit)});
  if (!result) {
    return std::nullopt;
  }
  std::vector<ModerationEntry> entries;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    std::optional<ModerationEntry> entry = readEntry(result.get(), row);
    if (!entry) {
      return std::nullopt;
    }
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<Banned> pgBannedFrom(PgStore& store, const std::string& name, const std::string& clientAddress) {
  const PgResult result = pgPooled(store, kBanned, {pgNameKey(name), rateKey(clientAddress)});
  const std::optional<std::int64_t> banned = result ? pgInteger(result.get(), 0, 0) : std::nullopt;
  if (!banned) {
    return std::nullopt;
  }
  return *banned == 1 ? Banned::Name : *banned == 2 ? Banned::Address : Banned::No;
}

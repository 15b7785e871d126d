// Periods, pages, player views and moderation on PostgreSQL. Each read is one statement on a
// pooled connection, so a page is one snapshot; each moderation is one call of a function of
// schema 4 (pg_store.cpp), which takes the writers' lock and recomputes what it touched.

#include "server/pg_board.hpp"

#include "server/access_log.hpp"
#include "server/client_address.hpp"
#include "server/moderation_keys.hpp"
#include "server/periods.hpp"

namespace {

// --- Statements

constexpr const char* kNamesWithoutKey = "SELECT DISTINCT g.name FROM games AS g WHERE NOT EXISTS (SELECT 1 "
                                         "FROM name_keys AS k WHERE k.name = g.name)";
// The migration inserts this row with an empty value, so an empty string means that no zone has
// been recorded yet, while no value at all means that the read failed.
constexpr const char* kReadZone = "SELECT value FROM board_meta WHERE key = 'time_zone'";
// Takes the same advisory lock that the set-up transaction already holds; PostgreSQL grants it
// again to the same session, so this does not block itself.
constexpr const char* kSetTimeZone = "SELECT frostlyn_set_time_zone($1::text)";
// Servers starting together take turns; a rebuild of a large table may take longer than a request.
constexpr const char* kBeginBoardSetUp =
    "BEGIN; SET LOCAL statement_timeout = 0; SELECT pg_advisory_xact_lock(5067199750060398926)";
// The column order is the order in which addNameKeys writes the two fields of a row.
constexpr const char* kCopyNameKeys = "COPY name_keys (name, name_key) FROM STDIN";

// One row comes back: on success `entry` is the new log id and `failure` is NULL, on refusal
// `entry` is NULL and `failure` is 'no game' or 'in force'. pgModerate compares that text, so the
// two must change together.
constexpr const char* kModerate =
    "SELECT entry, failure FROM frostlyn_moderate($1::text, $2::text, $3::text, "
    "$4::text, $5::text, $6::bigint)";
// `failure` is NULL when the entry was undone by this call, 'undone' when it had been undone
// before and 'none' when the id does not exist.
constexpr const char* kUndo =
    "SELECT failure FROM frostlyn_undo_moderation($1::bigint, $2::bigint, $3::text, $4::text)";
// readEntry reads these columns by position.
constexpr const char* kLog =
    "SELECT id, at, action, target, actor, reason, undone_at, undone_by, undo_reason "
    "FROM moderation_log "
    "ORDER BY id DESC LIMIT $1::integer";
// The name is tested first, so a request banned by both name and address gets 1. Undone entries do
// not count, and neither does 'hide-name', which hides games without refusing new ones.
constexpr const char* kBanned = R"sql(
SELECT CASE
  WHEN EXISTS (SELECT 1 FROM moderation_log WHERE action = 'ban-name' AND target_key = $1::text AND undone_at = 0) THEN 1
  WHEN EXISTS (SELECT 1 FROM moderation_log WHERE action = 'ban-address' AND target_key = $2::text AND undone_at = 0) THEN 2
  ELSE 0 END
)sql";

// readEntry looks stored action texts up in this list. An action missing here makes its entry
// unreadable, and with it the whole log that pgModerationLog returns.
constexpr ModerationAction kActions[] = {ModerationAction::HideGame, ModerationAction::HideName,
                                         ModerationAction::BanName, ModerationAction::BanAddress};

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
  return PlayerBest{clampToInt32(place), *name,         static_cast<std::int32_t>(*best), *bestAt,
                    *bestGame,           *verified != 0};
}

// The rows of a page: the first row's place is given, a later row shares the place of the one
// before it when their bests are equal and is otherwise placed by its position.
std::optional<BoardPage> readPage(const PGresult* result, int offset) {
  // The total stands in column 0 of each row, and the query gives at least one row. With 40
  // players and offset 50 that row is 40, 51 and NULLs, which becomes an empty page with total 40.
  const auto total = pgInteger(result, 0, 0);
  if (!total) {
    return std::nullopt;
  }
  BoardPage page{{}, *total};
  // A stored name cannot be NULL, so NULL here means that the join found no page row. Without this
  // test readBest would reject the row and an empty page would look like a storage failure.
  if (PQgetisnull(result, 0, 2)) {
    return page; // past the end
  }
  const auto firstPlace = pgInteger(result, 0, 1);
  for (int row = 0; firstPlace && row < PQntuples(result); ++row) {
    // Take bests 900, 700, 700, 700, 500 with offset 2 and limit 3. The first row is the third
    // player, with one tie before it, so the query gives 2 + 1 - 1 = 2. The next row has position
    // 4 but ties, so it takes place 2 as well; the last has position 5 and keeps it.
    const std::int64_t place = row == 0 ? *firstPlace : offset + row + 1;
    std::optional<PlayerBest> best = readBest(result, row, 2, place);
    if (!best) {
      return std::nullopt;
    }
    // The row before already has its final place, so a run of equal bests carries the place of its
    // first row along.
    if (row > 0 && best->best == page.rows.back().best) {
      best->place = page.rows.back().place;
    }
    page.rows.push_back(std::move(*best));
  }
  // A missing first place skips the loop and ends as a failure, not as an empty page.
  return firstPlace ? std::optional<BoardPage>(std::move(page)) : std::nullopt;
}

// kPgPlayerBests' rows into the view; false when a row is unreadable.
bool readPlayerBests(const PGresult* result, PlayerView& view) {
  // The query orders its rows by period number and its outer joins keep a row for a period without
  // games, so the row number can index the view's arrays.
  if (PQntuples(result) != kPeriodCount) {
    return false;
  }
  for (int row = 0; row < kPeriodCount; ++row) {
    // Read before the test for a game, because a period the player did not play in still has a
    // total to show.
    const auto total = pgInteger(result, row, 6);
    if (!total) {
      return false;
    }
    view.totals[row] = *total;
    // Place 0 marks a period in which the player has no visible game.
    view.best[row] = PlayerBest{0, view.name, 0, 0, 0, false};
    // The best has to be tested, not the place: comparing with a NULL best counts no rows, so the
    // place column would still read 1.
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

// Expects a result that succeeded, as pgPooled returns. No rows give an empty list, which
// pgPlayerView takes as an unknown name; one unreadable row gives nothing.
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
  const auto undoneBy = pgText(result, row, 7);
  const auto undoReason = pgText(result, row, 8);
  // The undo columns default to 0 and '' rather than NULL, so an entry still in force passes this
  // test too.
  if (!id || !at || !action || !target || !actor || !reason || !undoneAt || !undoneBy || !undoReason) {
    return std::nullopt;
  }
  for (const ModerationAction known : kActions) {
    if (actionName(known) == *action) {
      return ModerationEntry{*id, *at, known, *target, *actor, *reason, *undoneAt, *undoneBy, *undoReason};
    }
  }
  return std::nullopt;
}

// pgPooled passes on no reason for a failure, so the moderation calls report this fixed text.
constexpr const char* kStorageFailed = "storage: the database failed or cannot be reached";

// --- Set-up

// The period rows in the server's zone, rebuilt when they were computed in another. A program
// that set no zone (a command-line tool) takes the database's, or UTC when it has none yet.
bool syncTimeZone(PGconn* connection, const std::string& zone) {
  const PgResult read = pgExec(connection, kReadZone);
  const std::optional<std::string> stored = pgText(read.get(), 0, 0);
  if (!stored) {
    return false;
  }
  std::string wanted = zone;
  // Writers and readers send period starts computed in this process, while a rebuild computes them
  // in the stored zone. The two zones must agree, or rows would be looked up under starts they
  // were not stored under.
  if (zone == kProcessZone) {
    wanted = !stored->empty() && setTimeZone(*stored) ? *stored : "UTC";
    setTimeZone(wanted);
  }
  if (*stored == wanted) {
    return true;
  }
  // An empty stored zone is the first fill, which is not worth a message; the call below still
  // builds the period rows from the games already stored.
  if (!stored->empty()) {
    writeLogLine("frostlyn-scored: the day, week and month tables were computed in " + withinLine(*stored) +
                 "; rebuilding them in " + withinLine(wanted));
  }
  // The new zone and the rebuilt rows belong to the open transaction, so they become visible
  // together or not at all.
  return pgOk(pgExec(connection, kSetTimeZone, {wanted}).get());
}

// A field of COPY's text format: its backslash, tab and line breaks escaped.
void appendCopyField(std::string& line, const std::string& field) {
  // A raw tab would split the field and a raw line break would end the row. A name made of a
  // backslash and N would be read as NULL; with its backslash doubled it stays those two
  // characters. Bytes of multi-byte UTF-8 characters never equal any of the four escaped here.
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
  // The set-up's advisory lock keeps other writers from adding a key between this read and the
  // COPY, where a duplicate would break the primary key and fail all the rows.
  const PgResult names = pgExec(connection, kNamesWithoutKey);
  if (!pgOk(names.get())) {
    return false;
  }
  std::string rows;
  for (int row = 0; row < PQntuples(names.get()); ++row) {
    const std::string name = pgText(names.get(), row, 0).value_or("");
    appendCopyField(rows, name);
    rows += '\t';
    appendCopyField(rows, foldedName(name));
    rows += '\n';
  }
  if (rows.empty()) {
    return true;
  }
  // The order is libpq's protocol: the server must be waiting for data before any is sent, and a
  // null message to PQputCopyEnd ends the COPY normally instead of making it fail.
  if (PQresultStatus(pgExec(connection, kCopyNameKeys).get()) != PGRES_COPY_IN ||
      PQputCopyData(connection, rows.data(), static_cast<int>(rows.size())) != 1 ||
      PQputCopyEnd(connection, nullptr) != 1) {
    return false;
  }
  // Sending the data proves nothing yet: whether the server accepted the rows is known only from
  // this result.
  const PgResult copied(PQgetResult(connection));
  // PQgetResult has to be called until it gives null before libpq considers the command finished
  // and the connection is free for the next statement. Each further result is freed at once.
  while (PgResult(PQgetResult(connection))) {
  }
  return pgOk(copied.get());
}

} // namespace

// Runs on a migrated database. The steps stop at the first failure, and the lock and the lifted
// time-out last until the transaction ends, so keys and period rows are committed together.
bool pgPrepareBoard(PGconn* connection, const std::string& zone, std::string& error) {
  const bool done = pgOk(pgExec(connection, kBeginBoardSetUp).get()) && addNameKeys(connection) &&
                    syncTimeZone(connection, zone) && pgOk(pgExec(connection, "COMMIT").get());
  if (!done) {
    // Read before the ROLLBACK, which would replace the connection's last error with its own
    // outcome.
    error = pgError(connection);
    pgExec(connection, "ROLLBACK");
  }
  return done;
}

std::optional<BoardPage> pgBoardPage(PgStore& store, Period period, std::int64_t now, int offset, int limit) {
  // All-time bests live in players and have no period or start to select by. Both statements
  // return the same seven columns, so readPage serves either.
  if (period == Period::All) {
    const PgResult result = pgPooled(store, kPgAllTimePage, {std::to_string(offset), std::to_string(limit)});
    return result ? readPage(result.get(), offset) : std::nullopt;
  }
  // Period's numbers are stored values: the period column holds 0 for days, 1 for weeks and 2 for
  // months. The start must equal the stored one exactly, as rows are matched by it and not by a
  // range.
  const PgResult result =
      pgPooled(store, kPgPeriodPage,
               {std::to_string(static_cast<int>(period)), std::to_string(periodStart(period, now)),
                std::to_string(offset), std::to_string(limit)});
  return result ? readPage(result.get(), offset) : std::nullopt;
}

std::optional<PlayerView> pgPlayerView(PgStore& store, const std::string& name, std::int64_t now,
                                       bool& found) {
  // An empty return has two meanings: with `found` true the storage failed, with `found` false the
  // name has no visible game. It is therefore true until both reads have succeeded.
  found = true;
  const auto start = [now](Period period) { return std::to_string(periodStart(period, now)); };
  const PgResult recent = pgPooled(store, kPgRecentGames, {name, std::to_string(kRecentGames)});
  const PgResult bests = recent
                             ? pgPooled(store, kPgPlayerBests,
                                        {name, start(Period::Day), start(Period::Week), start(Period::Month)})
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
  // The query leaves hidden games out, so a name whose games are all hidden is reported just like
  // one that never played.
  found = !view.recent.empty();
  return found ? std::optional<PlayerView>(std::move(view)) : std::nullopt;
}

std::optional<std::int64_t> pgModerate(PgStore& store, ModerationAction action, const std::string& target,
                                       const std::string& actor, const std::string& reason, std::int64_t now,
                                       std::string& error) {
  // A target that cannot be matched ends here, before anything is sent to the database.
  const std::optional<ModerationTarget> matched = moderationTarget(action, target, error);
  if (!matched) {
    return std::nullopt;
  }
  // The target is what the log shows; the key is what rules are compared by, and for 'hide-game'
  // the database casts it to a number.
  const PgResult result = pgPooled(
      store, kModerate,
      {std::string(actionName(action)), matched->target, matched->key, actor, reason, std::to_string(now)});
  const std::optional<std::string> failure = result ? pgText(result.get(), 0, 1) : std::nullopt;
  const std::optional<std::int64_t> entry = result ? pgInteger(result.get(), 0, 0) : std::nullopt;
  // Three outcomes are told apart: a failure text is a refusal, neither text nor entry means the
  // database gave no answer, and an entry alone is success. In the second case the empty entry is
  // itself the return value.
  if (failure) {
    error = *failure == "in force" ? alreadyInForce(action, matched->target) : "no game " + matched->target;
  } else if (!entry) {
    error = kStorageFailed;
  }
  return failure ? std::nullopt : entry;
}

bool pgUndoModeration(PgStore& store, std::int64_t entryId, const std::string& actor,
                      const std::string& reason, std::int64_t now, std::string& error) {
  const PgResult result =
      pgPooled(store, kUndo, {std::to_string(entryId), std::to_string(now), actor, reason});
  if (!result) {
    error = kStorageFailed;
    return false;
  }
  // NULL reads as nothing, so no text here means that the entry was undone and its games
  // recomputed.
  const std::optional<std::string> failure = pgText(result.get(), 0, 0);
  if (failure) {
    error = *failure == "undone" ? "moderation entry " + std::to_string(entryId) + " is already undone"
                                 : "no moderation entry " + std::to_string(entryId);
  }
  return !failure;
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

std::optional<Banned> pgBannedFrom(PgStore& store, const std::string& name,
                                   const std::string& clientAddress) {
  // Both values are reduced to keys because the log is matched on target_key; they must be formed
  // the same way as the keys stored when the ban was made.
  const PgResult result = pgPooled(store, kBanned, {foldedName(name), rateKey(clientAddress)});
  const std::optional<std::int64_t> banned = result ? pgInteger(result.get(), 0, 0) : std::nullopt;
  // Nothing means that the bans could not be read, which the caller can tell from Banned::No.
  if (!banned) {
    return std::nullopt;
  }
  return *banned == 1 ? Banned::Name : *banned == 2 ? Banned::Address : Banned::No;
}

/*
 * Keeps the ranking tables of the SQLite store, answers reads from them and applies moderation.
 * The bests in players and period_bests are derived from the visible rows of games: a moderation
 * action is logged or undone in moderation_log, and the names it matches are then recomputed in
 * the same write transaction. Board and player reads borrow a reader and hold one read transaction
 * throughout. The rebuilding SQL calls period_start and fold_name, so registerBoardFunctions must
 * have run on a connection first.
 */
#include "server/sqlite_board.hpp"

#include "server/access_log.hpp"
#include "server/client_address.hpp"
#include "server/moderation_keys.hpp"
#include "server/periods.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <variant>

namespace {

using SqlValue = std::variant<std::int64_t, std::string>;

// --- Rebuilding bests from the visible games

// A game is hidden while a rule in force matches it: a hide-game of its number, or a hide-name or
// ban-name of its folded name.
constexpr const char* kRecomputeHidden = R"sql(
UPDATE games SET hidden = EXISTS (
  SELECT 1 FROM moderation_log AS m WHERE m.undone_at = 0 AND (
    (m.target_key = CAST(games.id AS TEXT) AND m.action = 'hide-game') OR
    (m.target_key = fold_name(games.name) AND m.action IN ('hide-name', 'ban-name'))))
WHERE name = ?1
)sql";
// Needed before the rebuild, which inserts at most one row: a name with no visible game left must
// end with no row at all.
constexpr const char* kForgetBest = "DELETE FROM players WHERE name = ?1";
// The best visible game; of equal ones the first, whose time the best keeps.
constexpr const char* kRebuildBest =
    "INSERT INTO players (name, best, best_at, best_game) SELECT name, score, played_at, id FROM games "
    "WHERE name = ?1 AND hidden = 0 ORDER BY score DESC, id LIMIT 1";
// Every period row the name's games (hidden or not) fall in, found by key.
constexpr const char* kForgetPeriodBests = R"sql(
DELETE FROM period_bests WHERE (period, start, name) IN (
  SELECT k.period, period_start(k.period, g.played_at), g.name FROM games AS g CROSS JOIN period_kinds AS k
  WHERE g.name = ?1)
)sql";
// Takes no keys on purpose: after a change of zone, period_start gives other starts than the
// stored ones, and a delete by key would miss the old rows.
constexpr const char* kForgetAllPeriodBests = "DELETE FROM period_bests";
constexpr const char* kReadZone = "SELECT value FROM board_meta WHERE key = 'time_zone'";
// An UPDATE, so the time_zone row must already exist; without it the zone is not kept and the next
// sync rebuilds again.
constexpr const char* kWriteZone = "UPDATE board_meta SET value = ?1 WHERE key = 'time_zone'";

// --- Moderation

constexpr const char* kInForce =
    "SELECT count(*) FROM moderation_log WHERE target_key = ?1 AND action = ?2 AND undone_at = 0";
// undone_at is not named and takes the column's default; the queries here count a rule as in force
// while it is 0.
constexpr const char* kLogAction = "INSERT INTO moderation_log (at, action, target, target_key, actor, "
                                   "reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kLoggedAction =
    "SELECT action, target_key, undone_at FROM moderation_log WHERE id = ?1";
// An undo marks the entry instead of deleting it, so the log keeps both the action and its
// undoing.
constexpr const char* kNoteUndone =
    "UPDATE moderation_log SET undone_at = ?2, undone_by = ?3, undo_reason = ?4 WHERE id = ?1";
constexpr const char* kGameName = "SELECT name FROM games WHERE id = CAST(?1 AS INTEGER)";
// Every stored name a rule on a folded name matches; a scan, as rare as the rules.
constexpr const char* kNamesFolded = "SELECT DISTINCT name FROM games WHERE fold_name(name) = ?1";
constexpr const char* kModerationLog =
    "SELECT id, at, action, target, actor, reason, undone_at, undone_by, undo_reason FROM moderation_log "
    "ORDER BY id DESC LIMIT ?1";
// An aggregate without GROUP BY gives one row even when nothing matches. max() is then NULL, which
// coalesce turns into 0, so a missing row can only mean a failure.
constexpr const char* kBanned = R"sql(
SELECT coalesce(max(action = 'ban-name'), 0), coalesce(max(action = 'ban-address'), 0) FROM moderation_log
WHERE undone_at = 0 AND ((target_key = ?1 AND action = 'ban-name') OR (target_key = ?2 AND action = 'ban-address'))
)sql";

// actionFromText knows just these. An action missing here could not be undone, and one such entry
// would make sqliteModerationLog return nothing.
constexpr std::array<ModerationAction, 4> kActions{ModerationAction::HideGame, ModerationAction::HideName,
                                                   ModerationAction::BanName, ModerationAction::BanAddress};

// --- Statements

Statement bound(sqlite3* db, const char* sql, const std::vector<SqlValue>& values) {
  // values[0] goes to ?1, values[1] to ?2 and so on; null when preparing or binding fails. A list
  // longer than the statement's highest parameter number fails too, since SQLite refuses an index
  // out of range.
  Statement statement = prepare(db, sql);
  for (std::size_t i = 0; statement && i < values.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const auto* text = std::get_if<std::string>(&values[i]);
    // SQLITE_TRANSIENT makes SQLite copy the text: callers pass temporary lists that are gone
    // before the statement is stepped.
    const int rc = text != nullptr
                       ? sqlite3_bind_text(statement.get(), index, text->data(),
                                           static_cast<int>(text->size()), SQLITE_TRANSIENT)
                       : sqlite3_bind_int64(statement.get(), index, std::get<std::int64_t>(values[i]));
    if (rc != SQLITE_OK) {
      return nullptr;
    }
  }
  return statement;
}

bool runBound(sqlite3* db, const char* sql, const std::vector<SqlValue>& values) {
  const Statement statement = bound(db, sql, values);
  return statement && run(statement.get());
}

std::optional<std::int64_t> integerBound(sqlite3* db, const char* sql, const std::vector<SqlValue>& values) {
  const Statement statement = bound(db, sql, values);
  return statement ? readInteger(statement.get()) : std::nullopt;
}

// The length comes from the byte count, not from a terminator, so a zero byte inside the text does
// not cut it short. The pointer is null for NULL and for zero-length values; both come back as an
// empty string.
std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, column));
  return {text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// Every row's first column as text; nothing on failure.
std::optional<std::vector<std::string>> texts(sqlite3* db, const char* sql,
                                              const std::vector<SqlValue>& values) {
  const Statement statement = bound(db, sql, values);
  if (!statement) {
    return std::nullopt;
  }
  std::vector<std::string> rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    rows.push_back(columnText(statement.get(), 0));
  }
  // Any end but SQLITE_DONE drops the rows gathered so far, so that half a list cannot pass for a
  // whole one.
  return rc == SQLITE_DONE ? std::optional(std::move(rows)) : std::nullopt;
}

// --- SQL functions

void periodStartFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  const int period = sqlite3_value_int(arguments[0]);
  // The number comes from SQL, so it is checked before the cast. The error makes the whole
  // statement fail instead of storing a row under a meaningless start.
  if (period < 0 || period >= kPeriodCount) {
    sqlite3_result_error(context, "no such period", -1);
    return;
  }
  sqlite3_result_int64(context, periodStart(static_cast<Period>(period), sqlite3_value_int64(arguments[1])));
}

void foldNameFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  // The text is fetched before its size because fetching may convert the value, and the size must
  // be that of the converted text. NULL folds like an empty name.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  const std::string folded = foldedName(std::string_view(
      text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]))));
  sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

// --- Rebuilding

// The hidden marks and every best of one name, from its games and the rules in force.
bool refreshName(sqlite3* db, const std::string& name) {
  static const std::string rebuildPeriods = sqlitePeriodBestsFrom("g.name = ?1");
  // The order matters. Both rebuilds read games.hidden, so the marks come first. The old period
  // rows must go before the rebuild because its upsert only ever raises a best: if a game of 500
  // is now hidden and 300 is the next, 300 would not replace the 500 left in the table. A failure
  // midway leaves the name half done, so callers run this inside a transaction.
  return runBound(db, kRecomputeHidden, {name}) && runBound(db, kForgetBest, {name}) &&
         runBound(db, kRebuildBest, {name}) && runBound(db, kForgetPeriodBests, {name}) &&
         runBound(db, rebuildPeriods.c_str(), {name});
}

// The names whose games a logged action matches.
std::optional<std::vector<std::string>> namesMatched(sqlite3* db, ModerationAction action,
                                                     const std::string& key) {
  if (action == ModerationAction::HideGame) {
    return texts(db, kGameName, {key});
  }
  if (hidesName(action)) {
    return texts(db, kNamesFolded, {key});
  }
  // Left are actions that hide no name, such as an address ban, which kRecomputeHidden does not
  // look at: there is nothing to rebuild.
  return std::vector<std::string>{};
}

// Must run after moderation_log is changed, since the hidden marks are computed from the rules in
// force at that moment. Several stored names can fold to one key, and each is rebuilt on its own.
// The first failure ends the loop and leaves the undoing to the transaction.
bool refreshMatched(sqlite3* db, ModerationAction action, const std::string& key) {
  const std::optional<std::vector<std::string>> names = namesMatched(db, action, key);
  if (!names) {
    return false;
  }
  for (const std::string& name : *names) {
    if (!refreshName(db, name)) {
      return false;
    }
  }
  return true;
}

// Runs `work` in one write transaction on the writer between two batches of games; false and
// `error` (storage, when `work` gave no reason) when it or the commit failed, and nothing changed.
template <typename Work> bool inWriteTransaction(SqliteStore& store, std::string& error, Work work) {
  bool done = false;
  runBetweenBatches(store.commits, [&] {
    sqlite3* db = store.writer.get();
    std::string ignored;
    // IMMEDIATE takes the write lock at the start, so what `work` reads before it writes cannot be
    // changed by another connection in between.
    if (!exec(db, "BEGIN IMMEDIATE", error)) {
      return;
    }
    done = work(db) && exec(db, "COMMIT", error);
    if (!done) {
      exec(db, "ROLLBACK", ignored);
      if (error.empty()) {
        error = std::string("storage: ") + sqlite3_errmsg(db);
      }
    }
  });
  return done;
}

std::optional<ModerationAction> actionFromText(const std::string& text) {
  for (const ModerationAction action : kActions) {
    if (actionName(action) == text) {
      return action;
    }
  }
  return std::nullopt;
}

// --- Reading

PlayerBest readBest(sqlite3_stmt* statement) {
  // The columns are read by position, so the page and best-of queries must all select name, best,
  // time, game and verified in this order. The place is not among them; the caller fills it in.
  PlayerBest row;
  row.name = columnText(statement, 0);
  row.best = sqlite3_column_int(statement, 1);
  row.bestAt = sqlite3_column_int64(statement, 2);
  row.bestGame = sqlite3_column_int64(statement, 3);
  row.verified = sqlite3_column_int(statement, 4) != 0;
  return row;
}

// A reader's statements in one read transaction, so that rows, places and totals agree.
struct ReadTransaction {
  // Borrowed, not owned. Callers declare the borrowed reader first, so this object is destroyed
  // before it and the COMMIT runs while the connection is still theirs. With a null connection
  // `open` stays false.
  sqlite3* db;
  bool open = false;
  explicit ReadTransaction(sqlite3* connection) : db(connection) {
    std::string ignored;
    // A plain BEGIN takes no lock; the snapshot starts with the first SELECT and holds until the
    // COMMIT.
    open = db != nullptr && exec(db, "BEGIN", ignored);
  }
  ~ReadTransaction() {
    std::string ignored;
    if (open) {
      exec(db, "COMMIT", ignored);
    }
  }
  // A copy would send a second COMMIT on the same connection.
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
};

// The place of a best in a period's table: 1 + the players with a higher best there.
std::optional<std::int64_t> placeIn(sqlite3* db, Period period, std::int64_t start, const PlayerBest& row) {
  // The all-time bests have no period or start, so they have a query of their own, which goes by
  // the name instead of the score.
  if (period == Period::All) {
    return integerBound(db, kSqlitePlaceOf, {row.name});
  }
  return integerBound(db, kSqlitePeriodPlaceOfScore,
                      {static_cast<std::int64_t>(period), start, static_cast<std::int64_t>(row.best)});
}

std::optional<std::int64_t> totalIn(sqlite3* db, Period period, std::int64_t start) {
  return period == Period::All
             ? integerBound(db, kSqliteTotalPlayers, {})
             : integerBound(db, kSqlitePeriodTotal, {static_cast<std::int64_t>(period), start});
}

// The page's rows; ties share the better place, the first row's counted from the table.
bool readPage(sqlite3* db, Period period, std::int64_t start, int offset, int limit, BoardPage& page) {
  // One list of values serves both queries, so both must number their parameters alike, with the
  // offset as ?3 and the limit as ?4.
  const Statement statement = bound(db, period == Period::All ? kSqliteAllPage : kSqlitePeriodPage,
                                    {static_cast<std::int64_t>(period), start,
                                     static_cast<std::int64_t>(offset), static_cast<std::int64_t>(limit)});
  if (!statement) {
    return false;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    PlayerBest row = readBest(statement.get());
    // The rows before the offset are not read, so a tie that began on an earlier page shows only
    // in the table. With bests 900, 700, 700, 500 and offset 2, the first row is the second 700
    // and gets place 2, not 3.
    if (page.rows.empty()) {
      const std::optional<std::int64_t> place = placeIn(db, period, start, row);
      if (!place) {
        return false;
      }
      row.place = clampToInt32(*place);
    } else {
      // From offset 0 the bests 900, 700, 700, 500 get places 1, 2, 2, 4: the last is not tied and
      // counts 0 + 3 rows + 1. This needs rows sorted by best, highest first.
      const bool tied = page.rows.back().best == row.best;
      row.place = tied ? page.rows.back().place
                       : clampToInt32(offset + static_cast<std::int64_t>(page.rows.size()) + 1);
    }
    page.rows.push_back(std::move(row));
  }
  return rc == SQLITE_DONE;
}

// The player's best and place in one period; place 0 when no game in it. False on failure.
bool readPlayerPeriod(sqlite3* db, Period period, std::int64_t now, PlayerView& view) {
  const std::int64_t start = periodStart(period, now);
  const std::optional<std::int64_t> total = totalIn(db, period, start);
  const Statement statement = bound(db, period == Period::All ? kSqliteAllBestOf : kSqlitePeriodBestOf,
                                    {static_cast<std::int64_t>(period), start, view.name});
  if (!total || !statement) {
    return false;
  }
  const auto index = static_cast<std::size_t>(period);
  // Stored before the player's row is looked at, so the total is there even for a period the
  // player has no game in.
  view.totals[index] = *total;
  const int rc = sqlite3_step(statement.get());
  // No row is not a failure: the entry in view.best keeps its initial state, which
  // sqlitePlayerView reads as place 0.
  if (rc == SQLITE_DONE) {
    return true;
  }
  if (rc != SQLITE_ROW) {
    return false;
  }
  PlayerBest best = readBest(statement.get());
  const std::optional<std::int64_t> place = placeIn(db, period, start, best);
  best.place = place ? clampToInt32(*place) : 0;
  view.best[index] = std::move(best);
  return place.has_value();
}

bool readRecent(sqlite3* db, PlayerView& view) {
  const Statement statement =
      bound(db, kSqliteRecentGamesOf, {view.name, static_cast<std::int64_t>(kRecentGames)});
  if (!statement) {
    return false;
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    view.recent.push_back({sqlite3_column_int64(statement.get(), 0), sqlite3_column_int(statement.get(), 1),
                           sqlite3_column_int64(statement.get(), 2),
                           sqlite3_column_int(statement.get(), 3) != 0});
  }
  return rc == SQLITE_DONE;
}

} // namespace

// Pairs each visible game the filter lets through with each kind of period and upserts the best.
// Going by id and replacing only on a higher score keeps the first of equal games: for 300, 500,
// 500 the row starts at 300, moves to the first 500 and stays there. The filter is pasted in as
// SQL, so it must be fixed text; values belong in its parameters.
std::string sqlitePeriodBestsFrom(const char* gamesFilter) {
  return std::string(R"sql(
INSERT INTO period_bests (period, start, name, best, best_at, best_game)
SELECT k.period, period_start(k.period, g.played_at), g.name, g.score, g.played_at, g.id
FROM games AS g CROSS JOIN period_kinds AS k
WHERE g.hidden = 0 AND )sql") +
         gamesFilter + R"sql(
ORDER BY g.id
ON CONFLICT (period, start, name) DO UPDATE SET best = excluded.best, best_at = excluded.best_at,
  best_game = excluded.best_game
WHERE excluded.best > period_bests.best
)sql";
}

bool registerBoardFunctions(sqlite3* db, std::string& error) {
  // DETERMINISTIC promises equal results for equal arguments within a statement. For period_start
  // that holds only while the time zone stays the same, so the zone must not change while a
  // statement runs.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  const bool ok = sqlite3_create_function_v2(db, "period_start", 2, flags, nullptr, periodStartFunction,
                                             nullptr, nullptr, nullptr) == SQLITE_OK &&
                  sqlite3_create_function_v2(db, "fold_name", 1, flags, nullptr, foldNameFunction, nullptr,
                                             nullptr, nullptr) == SQLITE_OK;
  if (!ok) {
    error = sqlite3_errmsg(db);
  }
  return ok;
}

// Brings period_bests in line with the zone in use. If the stored zone is the same, nothing is
// written; otherwise each period best is recomputed. The functions of registerBoardFunctions must
// already be on `writer`.
bool sqliteSyncTimeZone(sqlite3* writer, std::string& error) {
  const std::optional<std::vector<std::string>> stored = texts(writer, kReadZone, {});
  std::string zone = currentTimeZone();
  // A tool that set no zone works in the file's, as the server that wrote it did.
  if (zone == kProcessZone && stored && stored->size() == 1 && setTimeZone(stored->front())) {
    zone = stored->front();
  }
  // A zone that could not be read, or has no row, counts as different and leads to a rebuild.
  if (stored && stored->size() == 1 && stored->front() == zone) {
    return true;
  }
  if (stored && !stored->empty() && !stored->front().empty()) {
    writeLogLine("frostlyn-scored: the day, week and month tables were computed in " +
                 withinLine(stored->front()) + "; rebuilding them in " + withinLine(zone));
  }
  static const std::string rebuildAll = sqlitePeriodBestsFrom("1");
  // The rows and the zone they were computed in change in one transaction. After a failure at any
  // step the old rows stay with the old zone, and the next call tries again. The filter "1" lets
  // every game through; hidden marks are used as they stand.
  const bool ok = exec(writer, "BEGIN IMMEDIATE", error) && exec(writer, kForgetAllPeriodBests, error) &&
                  runBound(writer, rebuildAll.c_str(), {}) && runBound(writer, kWriteZone, {zone}) &&
                  exec(writer, "COMMIT", error);
  if (!ok) {
    // Fetched before the ROLLBACK, which would replace the connection's last message.
    if (error.empty()) {
      error = sqlite3_errmsg(writer);
    }
    std::string ignored;
    exec(writer, "ROLLBACK", ignored);
  }
  return ok;
}

std::optional<BoardPage> sqliteBoardPage(SqliteStore& store, Period period, std::int64_t now, int offset,
                                         int limit) {
  const BorrowedReader reader = borrowReader(store);
  const ReadTransaction transaction(reader.db.get());
  if (!transaction.open) {
    return std::nullopt;
  }
  const std::int64_t start = periodStart(period, now);
  BoardPage page;
  const std::optional<std::int64_t> total = totalIn(reader.db.get(), period, start);
  if (!total || !readPage(reader.db.get(), period, start, offset, limit, page)) {
    return std::nullopt;
  }
  // An offset past the last player is no failure: the page has no rows but still carries the
  // total.
  page.total = *total;
  return page;
}

// Nothing is returned in two cases that `found` tells apart: false when the name has no visible
// game, true when the database could not be read.
std::optional<PlayerView> sqlitePlayerView(SqliteStore& store, const std::string& name, std::int64_t now,
                                           bool& found) {
  found = true;
  const BorrowedReader reader = borrowReader(store);
  const ReadTransaction transaction(reader.db.get());
  if (!transaction.open) {
    return std::nullopt;
  }
  PlayerView view;
  view.name = name;
  for (int period = 0; period < kPeriodCount; ++period) {
    if (!readPlayerPeriod(reader.db.get(), static_cast<Period>(period), now, view)) {
      return std::nullopt;
    }
  }
  // The all-time entry decides for all periods: any visible game gives the name an all-time best,
  // whose place is at least 1.
  if (view.best[static_cast<std::size_t>(Period::All)].place == 0) {
    found = false; // no visible game
    return std::nullopt;
  }
  return readRecent(reader.db.get(), view) ? std::optional(std::move(view)) : std::nullopt;
}

std::optional<std::int64_t> sqliteModerate(SqliteStore& store, ModerationAction action,
                                           const std::string& target, const std::string& actor,
                                           const std::string& reason, std::int64_t now, std::string& error) {
  // Checked before the writer is involved, so a malformed target costs no transaction.
  const std::optional<ModerationTarget> matched = moderationTarget(action, target, error);
  if (!matched) {
    return std::nullopt;
  }
  const std::string name(actionName(action));
  std::int64_t entry = 0;
  const bool done = inWriteTransaction(store, error, [&](sqlite3* db) {
    // The result counts for a hide-game only. For other actions the key is no game number, and
    // whatever the cast finds is ignored.
    const std::optional<std::vector<std::string>> game = texts(db, kGameName, {matched->key});
    // Looks for the same action on the same key, so a hide-name and a ban-name of one name can
    // both be in force.
    const std::optional<std::int64_t> inForce = integerBound(db, kInForce, {matched->key, name});
    if (!game || !inForce) {
      return false;
    }
    if (action == ModerationAction::HideGame && game->empty()) {
      error = "no game " + matched->target;
      return false;
    }
    // Checked inside the write transaction, so two requests at once cannot both log the same rule.
    if (*inForce > 0) {
      error = alreadyInForce(action, matched->target);
      return false;
    }
    if (!runBound(db, kLogAction, {now, name, matched->target, matched->key, actor, reason})) {
      return false;
    }
    // Read right after the log's insert, as the rebuild's own inserts on this connection may
    // change the last row id.
    entry = sqlite3_last_insert_rowid(db);
    return refreshMatched(db, action, matched->key);
  });
  return done ? std::optional(entry) : std::nullopt;
}

bool sqliteUndoModeration(SqliteStore& store, std::int64_t entryId, const std::string& actor,
                          const std::string& reason, std::int64_t now, std::string& error) {
  return inWriteTransaction(store, error, [&](sqlite3* db) {
    const Statement logged = bound(db, kLoggedAction, {entryId});
    const int rc = logged ? sqlite3_step(logged.get()) : SQLITE_ERROR;
    if (rc == SQLITE_DONE) {
      error = "no moderation entry " + std::to_string(entryId);
    } else if (rc == SQLITE_ROW && sqlite3_column_int64(logged.get(), 2) != 0) {
      error = "moderation entry " + std::to_string(entryId) + " is already undone";
    }
    const std::optional<ModerationAction> action =
        rc == SQLITE_ROW ? actionFromText(columnText(logged.get(), 0)) : std::nullopt;
    // `error` doubles as the mark of the two refusals above, so callers must pass it in empty. A
    // failed step or an unknown action also ends here, without a text of its own.
    if (!error.empty() || !action) {
      return false;
    }
    // Undoing one rule need not show the games again: the refresh looks at all rules still in
    // force, so a name with both a hide-name and a ban-name stays hidden until both are undone.
    const std::string key = columnText(logged.get(), 1);
    // An undo at second 0 would still read as in force.
    return runBound(db, kNoteUndone, {entryId, std::max<std::int64_t>(now, 1), actor, reason}) &&
           refreshMatched(db, *action, key);
  });
}

std::optional<std::vector<ModerationEntry>> sqliteModerationLog(SqliteStore& store, int limit) {
  // A single SELECT sees one state of the database by itself, so no ReadTransaction is needed.
  const BorrowedReader reader = borrowReader(store);
  const Statement statement =
      reader.db ? bound(reader.db.get(), kModerationLog, {static_cast<std::int64_t>(limit)}) : nullptr;
  if (!statement) {
    return std::nullopt;
  }
  std::vector<ModerationEntry> entries;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    sqlite3_stmt* row = statement.get();
    const std::optional<ModerationAction> action = actionFromText(columnText(row, 2));
    if (!action) {
      return std::nullopt;
    }
    entries.push_back({sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1), *action,
                       columnText(row, 3), columnText(row, 4), columnText(row, 5),
                       sqlite3_column_int64(row, 6), columnText(row, 7), columnText(row, 8)});
  }
  return rc == SQLITE_DONE ? std::optional(std::move(entries)) : std::nullopt;
}

std::optional<Banned> sqliteBannedFrom(SqliteStore& store, const std::string& name,
                                       const std::string& clientAddress) {
  const BorrowedReader reader = borrowReader(store);
  // Both keys must come out in the same form as the target_key stored with the rule, or a ban
  // would not match.
  const Statement statement =
      reader.db ? bound(reader.db.get(), kBanned, {foldedName(name), rateKey(clientAddress)}) : nullptr;
  // Nothing means that the answer is unknown, not that there is no ban; the caller has to tell it
  // from Banned::No.
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
    return std::nullopt;
  }
  const bool byName = sqlite3_column_int(statement.get(), 0) != 0;
  const bool byAddress = sqlite3_column_int(statement.get(), 1) != 0;
  // When both bans apply, the name's is the one reported.
  return byName ? Banned::Name : byAddress ? Banned::Address : Banned::No;
}

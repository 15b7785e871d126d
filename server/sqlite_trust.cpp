// Sessions, receipts and refused uploads in the SQLite file: short statements on a connection of
// their own, which takes its turn with the games' writer through SQLite's lock (busy time-out).

#include "server/sqlite_store.hpp"

#include <mutex>
#include <variant>

namespace {

using SqlValue = std::variant<std::int64_t, std::string>;

// Callers pass a cutoff a day in the past, so an expired session's row stays for another day
// before it goes.
constexpr const char* kForgetOldSessions = "DELETE FROM sessions WHERE expires_ms < ?1";
// Counting and inserting are one statement, so no other write can slip in between them. With ?6 =
// 3 and three open sessions, 3 < 3 is false, the SELECT yields no row and nothing is inserted.
// Expiry is judged here against the new session's own issue time, ?4.
constexpr const char* kAddSession = R"sql(
INSERT INTO sessions (id, state, client, issued_ms, expires_ms)
SELECT ?1, ?2, ?3, ?4, ?5
WHERE (SELECT count(*) FROM sessions WHERE client = ?3 AND used = 0 AND expires_ms > ?4) < ?6
)sql";
// The test of used and its setting are one UPDATE, so a second take of the same id matches no row.
// A session whose expires_ms equals ?2 already counts as expired.
constexpr const char* kTakeSession =
    "UPDATE sessions SET used = 1 WHERE id = ?1 AND used = 0 AND expires_ms > ?2 "
    "RETURNING state, client, issued_ms, expires_ms";
constexpr const char* kReplaySeen = "SELECT count(*) FROM replays_seen WHERE hash = ?1";
// A hash already present makes this succeed with zero rows changed, which lets sqliteKeepReceipt
// tell a repeated replay from a failed statement.
constexpr const char* kNoteReplay =
    "INSERT INTO replays_seen (hash, seen_at) VALUES (?1, ?2) ON CONFLICT DO NOTHING";
constexpr const char* kForgetOldReceipts = "DELETE FROM receipts WHERE expires_ms < ?1";
constexpr const char* kKeepReceipt =
    "INSERT INTO receipts (id, score, replay, with_session, expires_ms) VALUES (?1, ?2, ?3, ?4, ?5)";
// The score is part of the match, so asking with a wrong score leaves the receipt unused and it
// can still be taken with the right one.
constexpr const char* kTakeReceipt = "UPDATE receipts SET used = 1 WHERE id = ?1 AND used = 0 AND score = ?2 "
                                     "AND expires_ms > ?3 RETURNING replay, with_session, expires_ms";
constexpr const char* kStoreRefusal =
    "INSERT INTO refused_uploads (at, client, score, replay_bytes, reason) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kRefusedUploads =
    "SELECT at, client, score, replay_bytes, reason FROM refused_uploads ORDER BY id";
constexpr const char* kVerifiedReplay =
    "SELECT replay FROM games WHERE id = ?1 AND verified = 1 AND replay IS NOT NULL AND hidden = 0";

// The side connection, opened on first use; nothing when it cannot be opened.
sqlite3* sideConnection(SqliteStore& store) {
  // Callers hold sideMutex, which guards this check and the connection itself. After a failed open
  // the pointer stays empty, so the next call tries again.
  if (!store.side) {
    std::string ignored;
    store.side = openConnection(store.path, SQLITE_OPEN_READWRITE, ignored);
    // Sessions and receipts are short-lived: WAL keeps them consistent without a sync of their
    // own (a power cut may forget the last few, never a game: games sync in their commit).
    if (store.side) {
      exec(store.side.get(), "PRAGMA synchronous = NORMAL", ignored);
    }
  }
  return store.side.get();
}

// Binds values[i] to parameter ?i+1, since SQLite numbers parameters from 1. The result is empty
// when preparing or any binding fails, so callers have one check to make. SQLITE_TRANSIENT has
// SQLite copy the text, so the statement doesn't depend on the lifetime of `values`.
Statement bound(sqlite3* db, const char* sql, const std::vector<SqlValue>& values) {
  Statement statement = prepare(db, sql);
  for (std::size_t i = 0; statement && i < values.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const int rc =
        std::holds_alternative<std::int64_t>(values[i])
            ? sqlite3_bind_int64(statement.get(), index, std::get<std::int64_t>(values[i]))
            : sqlite3_bind_text(statement.get(), index, std::get<std::string>(values[i]).data(),
                                static_cast<int>(std::get<std::string>(values[i]).size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
      return nullptr;
    }
  }
  return statement;
}

// Runs a statement without rows; the rows it changed, or nothing on failure.
std::optional<int> change(sqlite3* db, const char* sql, const std::vector<SqlValue>& values) {
  const Statement statement = bound(db, sql, values);
  if (!statement || sqlite3_step(statement.get()) != SQLITE_DONE) {
    return std::nullopt;
  }
  // This is the count of the connection's latest completed write, so it must be read before
  // another statement runs. Zero is still a success: callers test the optional for failure and the
  // number for effect.
  return sqlite3_changes(db);
}

// The length comes from SQLite rather than from a terminating zero, so text with zero bytes inside
// survives. A NULL or empty column gives a null pointer and length 0, hence an empty string.
std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, column));
  return {text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// A statement with RETURNING or SELECT: Done with the row read by `read`, Refused without one.
template <typename Read>
StoreOutcome oneRow(sqlite3* db, const char* sql, const std::vector<SqlValue>& values, Read read) {
  const Statement statement = bound(db, sql, values);
  if (!statement) {
    return StoreOutcome::Failed;
  }
  const int rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW) {
    read(statement.get());
    // The row is read before this step because stepping invalidates its columns. Stepping on to
    // the end completes an UPDATE with RETURNING, and an error there turns the result into Failed
    // although `read` has already run; callers may rely on what it filled in only after Done.
    return sqlite3_step(statement.get()) == SQLITE_DONE ? StoreOutcome::Done : StoreOutcome::Failed;
  }
  return rc == SQLITE_DONE ? StoreOutcome::Refused : StoreOutcome::Failed;
}

bool inTransaction(sqlite3* db, const char* what) {
  std::string ignored;
  return exec(db, what, ignored);
}

// A write in the games' writer's turn, between two batches: it never waits on the writer's lock
// (polling with SQLite's busy handler would cost far more under load), and games wait only for it.
template <typename Work> auto inWritersTurn(SqliteStore& store, Work work) {
  // The lambda writes `result` by reference and it is returned straight afterwards, so this relies
  // on the work having finished when runBetweenBatches returns.
  decltype(work()) result{};
  runBetweenBatches(store.commits, [&] {
    // Locked only once the turn has come, so reads that need just sideMutex are not held up while
    // a write queues. The mutex is not recursive: `work` must not call a function that locks it
    // again.
    const std::lock_guard lock(store.sideMutex);
    result = work();
  });
  return result;
}

} // namespace

StoreOutcome sqliteAddSession(SqliteStore& store, const SessionRecord& session, int maxOpen,
                              std::int64_t nowMs) {
  return inWritersTurn(store, [&]() -> StoreOutcome {
    sqlite3* db = sideConnection(store);
    // Only a failed delete stops here; deleting nothing is fine. The cutoff is 86,400,000 ms back:
    // at nowMs = 100,000,000, sessions that expired before 13,600,000 go.
    if (db == nullptr || !change(db, kForgetOldSessions, {nowMs - 24 * 3600 * 1000})) {
      return StoreOutcome::Failed;
    }
    const std::optional<int> added =
        change(db, kAddSession,
               {session.id, static_cast<std::int64_t>(session.randomState), session.client, session.issuedMs,
                session.expiresMs, static_cast<std::int64_t>(maxOpen)});
    return !added ? StoreOutcome::Failed : *added == 1 ? StoreOutcome::Done : StoreOutcome::Refused;
  });
}

StoreOutcome sqliteTakeSession(SqliteStore& store, const std::string& id, std::int64_t nowMs,
                               SessionRecord& found) {
  return inWritersTurn(store, [&]() -> StoreOutcome {
    sqlite3* db = sideConnection(store);
    if (db == nullptr) {
      return StoreOutcome::Failed;
    }
    return oneRow(db, kTakeSession, {id, nowMs}, [&](sqlite3_stmt* row) {
      found = {id, static_cast<std::uint32_t>(sqlite3_column_int64(row, 0)), columnText(row, 1),
               sqlite3_column_int64(row, 2), sqlite3_column_int64(row, 3)};
    });
  });
}

// A read needs no writer's turn, so this takes sideMutex alone. The answer can be outdated by the
// time a receipt is kept, which is why sqliteKeepReceipt checks the hash again inside its
// transaction.
StoreOutcome sqliteReplaySeen(SqliteStore& store, const std::string& hash) {
  const std::lock_guard lock(store.sideMutex);
  sqlite3* db = sideConnection(store);
  std::int64_t count = 0;
  const StoreOutcome read =
      db == nullptr
          ? StoreOutcome::Failed
          : oneRow(db, kReplaySeen, {hash}, [&](sqlite3_stmt* row) { count = sqlite3_column_int64(row, 0); });
  // count(*) yields a row even when nothing matches, so anything but Done from oneRow means the
  // read failed. "Seen" is decided by the count alone.
  return read != StoreOutcome::Done ? StoreOutcome::Failed
         : count > 0                ? StoreOutcome::Refused
                                    : StoreOutcome::Done;
}

StoreOutcome sqliteKeepReceipt(SqliteStore& store, const ReceiptRecord& receipt, const std::string& hash,
                               std::int64_t nowMs) {
  return inWritersTurn(store, [&]() -> StoreOutcome {
    sqlite3* db = sideConnection(store);
    // IMMEDIATE takes the write lock at once, so a busy database fails here, before anything has
    // been written.
    if (db == nullptr || !inTransaction(db, "BEGIN IMMEDIATE")) {
      return StoreOutcome::Failed;
    }
    const std::optional<int> noted = change(db, kNoteReplay, {hash, nowMs});
    StoreOutcome outcome = !noted        ? StoreOutcome::Failed
                           : *noted == 1 ? StoreOutcome::Done
                                         : StoreOutcome::Refused;
    // Expired receipts are cleared only when a new one is about to be stored. Clearing zero rows
    // still counts as success, because the optional holds a value.
    if (outcome == StoreOutcome::Done &&
        !(change(db, kForgetOldReceipts, {nowMs}) &&
          change(db, kKeepReceipt,
                 {receipt.id, static_cast<std::int64_t>(receipt.score), receipt.replay,
                  static_cast<std::int64_t>(receipt.withSession ? 1 : 0), receipt.expiresMs}))) {
      outcome = StoreOutcome::Failed;
    }
    // Every outcome but a successful commit rolls back, a refusal included; a transaction left
    // open would make the next BEGIN on this connection fail. Rolling back also removes the hash
    // noted above, so a replay whose receipt could not be stored is not taken for seen on a retry.
    if (outcome != StoreOutcome::Done || !inTransaction(db, "COMMIT")) {
      inTransaction(db, "ROLLBACK");
      return outcome == StoreOutcome::Done ? StoreOutcome::Failed : outcome;
    }
    return outcome;
  });
}

StoreOutcome sqliteTakeReceipt(SqliteStore& store, const std::string& id, std::int32_t score,
                               std::int64_t nowMs, ReceiptRecord& found) {
  return inWritersTurn(store, [&]() -> StoreOutcome {
    sqlite3* db = sideConnection(store);
    if (db == nullptr) {
      return StoreOutcome::Failed;
    }
    return oneRow(db, kTakeReceipt, {id, static_cast<std::int64_t>(score), nowMs}, [&](sqlite3_stmt* row) {
      // The score is copied from the argument, since the statement matched the row on that very
      // value.
      found = {id, score, columnText(row, 0), sqlite3_column_int(row, 1) != 0, sqlite3_column_int64(row, 2)};
    });
  });
}

bool sqliteStoreRefusal(SqliteStore& store, const RefusedUpload& refused) {
  return inWritersTurn(store, [&]() -> bool {
    sqlite3* db = sideConnection(store);
    return db != nullptr && change(db, kStoreRefusal,
                                   {refused.at, refused.client, static_cast<std::int64_t>(refused.score),
                                    refused.replayBytes, refused.reason})
                                .has_value();
  });
}

std::optional<std::vector<RefusedUpload>> sqliteRefusedUploads(SqliteStore& store) {
  const std::lock_guard lock(store.sideMutex);
  sqlite3* db = sideConnection(store);
  const Statement statement = db != nullptr ? prepare(db, kRefusedUploads) : nullptr;
  if (!statement) {
    return std::nullopt;
  }
  std::vector<RefusedUpload> rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    rows.push_back({sqlite3_column_int64(statement.get(), 0), columnText(statement.get(), 1),
                    sqlite3_column_int(statement.get(), 2), sqlite3_column_int64(statement.get(), 3),
                    columnText(statement.get(), 4)});
  }
  // An error partway discards the rows read so far, so a caller never takes a partial list for the
  // whole. An empty table gives an empty list, not nothing.
  return rc == SQLITE_DONE ? std::optional(std::move(rows)) : std::nullopt;
}

StoreOutcome sqliteVerifiedReplay(SqliteStore& store, std::int64_t gameId, std::string& replay) {
  const std::lock_guard lock(store.sideMutex);
  sqlite3* db = sideConnection(store);
  if (db == nullptr) {
    return StoreOutcome::Failed;
  }
  // `replay` keeps its old value when no row matches. The query skips NULL replays, so a missing
  // one is Refused rather than returned as empty text.
  return oneRow(db, kVerifiedReplay, {gameId}, [&](sqlite3_stmt* row) { replay = columnText(row, 0); });
}

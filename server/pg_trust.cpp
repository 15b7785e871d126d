// Sessions, receipts and refused uploads in PostgreSQL: each one statement on a pooled connection,
// so that every server behind a balancer sees a session or a receipt the moment another made it,
// and a session or receipt is used once whichever server takes it (the UPDATE's row lock).

#include "server/pg_store.hpp"

namespace {

// Each operation here is a single SQL statement run through pgPooled, with its condition inside
// the statement, so no separate check on the server can go stale before the write. The statements
// that may be refused return a row only when their condition held, and rowOutcome turns that row,
// its absence or a failed call into Done, Refused or Failed. A session is added and later taken
// once; a replay's hash is looked up, then noted together with its receipt, which is taken once in
// turn. Old sessions and receipts are deleted as a side effect of adding new ones.
constexpr const char* kAddSession = R"sql(
WITH forgotten AS (DELETE FROM sessions WHERE expires_ms < $4::bigint - 86400000)
INSERT INTO sessions (id, state, client, issued_ms, expires_ms)
SELECT $1::text, $2::bigint, $3::text, $4::bigint, $5::bigint
WHERE (SELECT count(*) FROM sessions WHERE client = $3::text AND used = 0 AND expires_ms > $4::bigint) < $6::bigint
RETURNING id
)sql";
constexpr const char* kTakeSession =
    "UPDATE sessions SET used = 1 WHERE id = $1::text AND used = 0 AND expires_ms > $2::bigint "
    "RETURNING state, client, issued_ms, expires_ms";
constexpr const char* kReplaySeen = "SELECT count(*) FROM replays_seen WHERE hash = $1::text";
// The receipt is selected from `seen`, which yields a row only if the hash was newly inserted. A
// known hash hits ON CONFLICT, leaves `seen` empty and so stores no receipt. This relies on
// replays_seen keeping hashes unique. Expired receipts are deleted here, but their hashes stay.
constexpr const char* kKeepReceipt = R"sql(
WITH forgotten AS (DELETE FROM receipts WHERE expires_ms < $6::bigint),
seen AS (INSERT INTO replays_seen (hash, seen_at) VALUES ($7::text, $6::bigint) ON CONFLICT DO NOTHING RETURNING hash)
INSERT INTO receipts (id, score, replay, with_session, expires_ms)
SELECT $1::text, $2::integer, $3::text, $4::integer, $5::bigint FROM seen
RETURNING id
)sql";
// A wrong score matches no row, so the receipt stays unused and can still be taken with the right
// one.
constexpr const char* kTakeReceipt =
    "UPDATE receipts SET used = 1 WHERE id = $1::text AND used = 0 AND score = $2::integer "
    "AND expires_ms > $3::bigint RETURNING replay, with_session, expires_ms";
constexpr const char* kStoreRefusal = "INSERT INTO refused_uploads (at, client, score, replay_bytes, reason) "
                                      "VALUES ($1::bigint, $2::text, $3::integer, $4::bigint, $5::text)";
constexpr const char* kRefusedUploads =
    "SELECT at, client, score, replay_bytes, reason FROM refused_uploads ORDER BY id";
constexpr const char* kVerifiedReplay =
    "SELECT replay FROM games WHERE id = $1::bigint AND verified = 1 AND replay IS NOT NULL AND hidden = 0";

// Done with a row, Refused without one, Failed when the statement failed.
StoreOutcome rowOutcome(const PgResult& result) {
  // Works only for statements that return rows: an INSERT needs its RETURNING clause, or success
  // would read as Refused.
  return !result                       ? StoreOutcome::Failed
         : PQntuples(result.get()) > 0 ? StoreOutcome::Done
                                       : StoreOutcome::Refused;
}

} // namespace

// The statement counts the client's unused, unexpired sessions before inserting: with maxOpen 3, a
// count of 2 adds the session, while a count of 3 returns no row and gives Refused. The issue time
// is $4, which also serves as the current time for that count and for deleting sessions that
// expired over a day (86400000 ms) earlier.
StoreOutcome pgAddSession(PgStore& store, const SessionRecord& session, int maxOpen, std::int64_t nowMs) {
  (void)nowMs; // the session's issue time is now
  return rowOutcome(pgPooled(store, kAddSession,
                             {session.id, std::to_string(session.randomState), session.client,
                              std::to_string(session.issuedMs), std::to_string(session.expiresMs),
                              std::to_string(maxOpen)}));
}

// Of two calls with the same id, the later one waits for the row lock, then finds used = 1 and
// gets Refused. A session expiring exactly at nowMs is already refused.
StoreOutcome pgTakeSession(PgStore& store, const std::string& id, std::int64_t nowMs, SessionRecord& found) {
  const PgResult result = pgPooled(store, kTakeSession, {id, std::to_string(nowMs)});
  const StoreOutcome outcome = rowOutcome(result);
  if (outcome == StoreOutcome::Done) {
    const auto state = pgInteger(result.get(), 0, 0);
    const auto client = pgText(result.get(), 0, 1);
    const auto issued = pgInteger(result.get(), 0, 2);
    const auto expires = pgInteger(result.get(), 0, 3);
    if (!state || !client || !issued || !expires) {
      return StoreOutcome::Failed;
    }
    // The state travels as a bigint because an unsigned 32-bit value can exceed PostgreSQL's
    // signed integer; the cast brings it back. `found` is written only once every column was read.
    found = {id, static_cast<std::uint32_t>(*state), *client, *issued, *expires};
  }
  return outcome;
}

StoreOutcome pgReplaySeen(PgStore& store, const std::string& hash) {
  const PgResult result = pgPooled(store, kReplaySeen, {hash});
  const auto count = result ? pgInteger(result.get(), 0, 0) : std::nullopt;
  // count(*) returns a row even for an unknown hash, so rowOutcome would not do here; the number
  // itself decides, and zero means Done. Nothing is noted by this lookup: pgKeepReceipt makes the
  // binding check.
  return !count ? StoreOutcome::Failed : *count > 0 ? StoreOutcome::Refused : StoreOutcome::Done;
}

StoreOutcome pgKeepReceipt(PgStore& store, const ReceiptRecord& receipt, const std::string& hash,
                           std::int64_t nowMs) {
  // The order must match $1 to $7 in kKeepReceipt; the flag goes as "1" or "0" because its column
  // is written as an integer.
  return rowOutcome(
      pgPooled(store, kKeepReceipt,
               {receipt.id, std::to_string(receipt.score), receipt.replay, receipt.withSession ? "1" : "0",
                std::to_string(receipt.expiresMs), std::to_string(nowMs), hash}));
}

StoreOutcome pgTakeReceipt(PgStore& store, const std::string& id, std::int32_t score, std::int64_t nowMs,
                           ReceiptRecord& found) {
  const PgResult result = pgPooled(store, kTakeReceipt, {id, std::to_string(score), std::to_string(nowMs)});
  const StoreOutcome outcome = rowOutcome(result);
  if (outcome == StoreOutcome::Done) {
    const auto replay = pgText(result.get(), 0, 0);
    const auto withSession = pgInteger(result.get(), 0, 1);
    const auto expires = pgInteger(result.get(), 0, 2);
    if (!replay || !withSession || !expires) {
      return StoreOutcome::Failed;
    }
    found = {id, score, *replay, *withSession != 0, *expires};
  }
  return outcome;
}

// This INSERT returns no rows, so success is judged by having a result at all.
bool pgStoreRefusal(PgStore& store, const RefusedUpload& refused) {
  return pgPooled(store, kStoreRefusal,
                  {std::to_string(refused.at), refused.client, std::to_string(refused.score),
                   std::to_string(refused.replayBytes), refused.reason}) != nullptr;
}

// An empty table gives an empty list; nothing is returned only on failure, and one unreadable row
// discards the whole list.
std::optional<std::vector<RefusedUpload>> pgRefusedUploads(PgStore& store) {
  const PgResult result = pgPooled(store, kRefusedUploads, {});
  if (!result) {
    return std::nullopt;
  }
  std::vector<RefusedUpload> rows;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    const auto at = pgInteger(result.get(), row, 0);
    const auto client = pgText(result.get(), row, 1);
    const auto score = pgInteger(result.get(), row, 2);
    const auto bytes = pgInteger(result.get(), row, 3);
    const auto reason = pgText(result.get(), row, 4);
    if (!at || !client || !score || !bytes || !reason) {
      return std::nullopt;
    }
    rows.push_back({*at, *client, static_cast<std::int32_t>(*score), *bytes, *reason});
  }
  return rows;
}

// `replay` is left unchanged unless the outcome is Done.
StoreOutcome pgVerifiedReplay(PgStore& store, std::int64_t gameId, std::string& replay) {
  const PgResult result = pgPooled(store, kVerifiedReplay, {std::to_string(gameId)});
  const StoreOutcome outcome = rowOutcome(result);
  if (outcome == StoreOutcome::Done) {
    replay = pgText(result.get(), 0, 0).value_or("");
  }
  return outcome;
}

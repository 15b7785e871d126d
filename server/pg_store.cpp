#include "server/pg_store.hpp"

#include "server/access_log.hpp"

#include <array>
#include <utility>

namespace {

// --- Schema and its migrations

// The same tables as SQLite's (sqlite_store.cpp). Names compare as bytes (COLLATE "C"):
// a player is exactly the bytes the game sent, whatever the database's locale.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE games (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text COLLATE "C" NOT NULL,
  score integer NOT NULL,
  played_at bigint NOT NULL
);
CREATE TABLE players (
  name text COLLATE "C" PRIMARY KEY,
  best integer NOT NULL,
  best_at bigint NOT NULL,
  best_game bigint NOT NULL
);
CREATE INDEX players_by_best ON players (best DESC, best_game);
)sql";

// The counts of players by the bytes of their best, as in SQLite's schema 2 (sqlite_store.cpp):
// a player's place is a sum over four short ranges of rows found by key, one range per level
// (LATERAL keeps the planner from joining the levels to a scan of every count; prefixes are
// bigint: an integer shifted by 32 would wrap). A trigger keeps them in the
// transaction that changes a best, whoever writes it. Recording a game is one function, one
// round trip: a game that cannot be stored rolls back alone (the block's own subtransaction)
// and says why, and the games committed with it are kept. Aborts that a retry may mend
// (serialization, deadlock) abort the whole batch, which is tried again.
constexpr const char* kSchemaV2 = R"sql(
CREATE TABLE rank_levels (level integer PRIMARY KEY);
INSERT INTO rank_levels (level) VALUES (0), (8), (16), (24), (32);
CREATE TABLE rank_counts (
  level integer NOT NULL,
  prefix bigint NOT NULL,
  players bigint NOT NULL,
  PRIMARY KEY (level, prefix)
);
INSERT INTO rank_counts (level, prefix, players)
SELECT l.level, b.best::bigint >> l.level, sum(b.players)
FROM (SELECT best, count(*) AS players FROM players GROUP BY best) AS b CROSS JOIN rank_levels AS l
GROUP BY 1, 2;
CREATE FUNCTION frostlyn_count_best() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' THEN
    INSERT INTO rank_counts AS c (level, prefix, players)
    SELECT l.level, OLD.best::bigint >> l.level, -1 FROM rank_levels AS l
    WHERE TG_OP = 'DELETE' OR OLD.best::bigint >> l.level <> NEW.best::bigint >> l.level
    ON CONFLICT (level, prefix) DO UPDATE SET players = c.players - 1;
  END IF;
  IF TG_OP <> 'DELETE' THEN
    INSERT INTO rank_counts AS c (level, prefix, players)
    SELECT l.level, NEW.best::bigint >> l.level, 1 FROM rank_levels AS l
    WHERE TG_OP = 'INSERT' OR OLD.best::bigint >> l.level <> NEW.best::bigint >> l.level
    ON CONFLICT (level, prefix) DO UPDATE SET players = c.players + 1;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER players_counted AFTER INSERT OR DELETE OR UPDATE OF best ON players
FOR EACH ROW EXECUTE FUNCTION frostlyn_count_best();
ANALYZE rank_levels, rank_counts;
CREATE FUNCTION frostlyn_record_game(game_name text, game_score integer, game_at bigint,
  OUT place bigint, OUT total bigint, OUT failure text) LANGUAGE plpgsql AS $$
DECLARE
  game_id bigint;
  best_now integer;
BEGIN
  INSERT INTO games (name, score, played_at) VALUES (game_name, game_score, game_at) RETURNING id INTO game_id;
  INSERT INTO players AS p (name, best, best_at, best_game) VALUES (game_name, game_score, game_at, game_id)
  ON CONFLICT (name) DO UPDATE SET best = excluded.best, best_at = excluded.best_at, best_game = excluded.best_game
  WHERE excluded.best > p.best;
  SELECT p.best INTO best_now FROM players AS p WHERE p.name = game_name;
  SELECT 1 + coalesce(sum(c.players), 0) INTO place FROM rank_levels AS l CROSS JOIN LATERAL (
    SELECT sum(r.players) AS players FROM rank_counts AS r WHERE r.level = l.level
      AND r.prefix > best_now::bigint >> l.level AND r.prefix <= (best_now::bigint >> l.level) | 255
  ) AS c
  WHERE l.level < 32;
  SELECT coalesce(max(c.players), 0) INTO total FROM rank_counts AS c WHERE c.level = 32 AND c.prefix = 0;
EXCEPTION
  WHEN serialization_failure OR deadlock_detected THEN RAISE;
  WHEN OTHERS THEN
    place := NULL;
    total := NULL;
    failure := SQLSTATE || ' ' || SQLERRM;
END $$;
)sql";

// Trusted scores, as in SQLite's schema 3 (sqlite_store.cpp). Recording a game takes its replay
// and marks too: a function of its own beside schema 2's, which a server not yet upgraded still calls.
constexpr const char* kSchemaV3 = R"sql(
ALTER TABLE games ADD COLUMN replay text, ADD COLUMN verified integer NOT NULL DEFAULT 0,
  ADD COLUMN with_session integer NOT NULL DEFAULT 0;
CREATE TABLE sessions (
  id text COLLATE "C" PRIMARY KEY,
  state bigint NOT NULL,
  client text COLLATE "C" NOT NULL,
  issued_ms bigint NOT NULL,
  expires_ms bigint NOT NULL,
  used integer NOT NULL DEFAULT 0
);
CREATE INDEX sessions_by_client ON sessions (client, expires_ms);
CREATE TABLE receipts (
  id text COLLATE "C" PRIMARY KEY,
  score integer NOT NULL,
  replay text NOT NULL,
  with_session integer NOT NULL,
  expires_ms bigint NOT NULL,
  used integer NOT NULL DEFAULT 0
);
CREATE TABLE replays_seen (hash text COLLATE "C" PRIMARY KEY, seen_at bigint NOT NULL);
CREATE TABLE refused_uploads (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  at bigint NOT NULL,
  client text NOT NULL,
  score integer NOT NULL,
  replay_bytes bigint NOT NULL,
  reason text NOT NULL
);
CREATE FUNCTION frostlyn_record_game(game_name text, game_score integer, game_at bigint, game_replay text,
  game_verified integer, game_session integer, OUT place bigint, OUT total bigint, OUT failure text)
LANGUAGE plpgsql AS $$
DECLARE
  game_id bigint;
  best_now integer;
BEGIN
  INSERT INTO games (name, score, played_at, replay, verified, with_session)
  VALUES (game_name, game_score, game_at, nullif(game_replay, ''), game_verified, game_session) RETURNING id INTO game_id;
  INSERT INTO players AS p (name, best, best_at, best_game) VALUES (game_name, game_score, game_at, game_id)
  ON CONFLICT (name) DO UPDATE SET best = excluded.best, best_at = excluded.best_at, best_game = excluded.best_game
  WHERE excluded.best > p.best;
  SELECT p.best INTO best_now FROM players AS p WHERE p.name = game_name;
  SELECT 1 + coalesce(sum(c.players), 0) INTO place FROM rank_levels AS l CROSS JOIN LATERAL (
    SELECT sum(r.players) AS players FROM rank_counts AS r WHERE r.level = l.level
      AND r.prefix > best_now::bigint >> l.level AND r.prefix <= (best_now::bigint >> l.level) | 255
  ) AS c
  WHERE l.level < 32;
  SELECT coalesce(max(c.players), 0) INTO total FROM rank_counts AS c WHERE c.level = 32 AND c.prefix = 0;
EXCEPTION
  WHEN serialization_failure OR deadlock_detected THEN RAISE;
  WHEN OTHERS THEN
    place := NULL;
    total := NULL;
    failure := SQLSTATE || ' ' || SQLERRM;
END $$;
)sql";

// Games may be hidden (board.hpp); the rest of the table by period and moderation follows the
// SQLite schema 4 (sqlite_store.cpp).
constexpr const char* kSchemaV4 = R"sql(
ALTER TABLE games ADD COLUMN hidden integer NOT NULL DEFAULT 0;
)sql";

// migrations[v] brings a database from schema v to v + 1.
constexpr std::array<const char*, kSchemaVersion> kMigrations{kSchemaV1, kSchemaV2, kSchemaV3, kSchemaV4};

// A migration of a large table takes longer than a request's statement may: no time-out within it.
// Everything that changes the database first takes one advisory lock, 5067199750060398926
// ("FROSTLYN" in ASCII): two servers starting on a new database take turns (the second
// finds the schema made), and the writers of all servers commit one after the other.
constexpr const char* kBeginMigration = R"sql(
BEGIN;
SET LOCAL statement_timeout = 0;
SELECT pg_advisory_xact_lock(5067199750060398926);
CREATE TABLE IF NOT EXISTS schema_version (
  version integer PRIMARY KEY,
  applied_at timestamptz NOT NULL DEFAULT now()
);
)sql";
constexpr const char* kDatabaseEncoding =
    "SELECT pg_encoding_to_char(encoding) FROM pg_database WHERE datname = current_database()";
constexpr const char* kReadVersion = "SELECT coalesce(max(version), 0) FROM schema_version";
constexpr const char* kWriteVersion = "INSERT INTO schema_version (version) VALUES ($1)";

// --- Statements of the writer

// Writers of every server wait here for each other; readers take no lock and go on.
constexpr const char* kBeginBatch =
    "BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock(5067199750060398926)";
// The game, its player's best and the standing after both (schema 2's function).
constexpr const char* kRecordGame =
    "SELECT place, total, failure FROM frostlyn_record_game($1::text, $2::integer, "
    "$3::bigint, $4::text, $5::integer, $6::integer)";

// --- Reads

constexpr const char* kCountPlayers =
    "SELECT coalesce((SELECT players FROM rank_counts WHERE level = 32 AND prefix = 0), 0)";
constexpr const char* kCountGames = "SELECT count(*) FROM games";
constexpr const char* kGamesOf = "SELECT score, played_at FROM games WHERE name = $1::text ORDER BY id";
// rank() gives equal bests the place of the first of them.
constexpr const char* kTopPlayers = R"sql(
SELECT rank() OVER (ORDER BY p.best DESC), p.name, p.best, p.best_at, p.best_game, coalesce(g.verified, 0)
FROM players AS p LEFT JOIN games AS g ON g.id = p.best_game
ORDER BY p.best DESC, p.best_game LIMIT $1::integer
)sql";

// Runs statements; false and the database's reason on failure.
bool execute(PGconn* connection, const char* sql, std::string& error,
             const std::vector<std::string>& parameters = {}) {
  const PgResult result = pgExec(connection, sql, parameters);
  if (!pgOk(result.get())) {
    error = pgError(connection);
    return false;
  }
  return true;
}

// A connection attempt's outcome: the log tells when the database went away and
// when it came back, once each, however many requests failed in between.
PgConnection noteAttempt(PgStore& store, PgConnection connection, const std::string& error) {
  const bool reached = connection != nullptr;
  if (store.reachable.exchange(reached) != reached) {
    writeLogLine("frostlyn-scored: " + describePgUri(store.uri) +
                 (reached ? " is reachable again" : " cannot be reached: " + error));
  }
  return connection;
}

// --- Opening

bool applyMigrations(PGconn* connection, int found, int toVersion, std::string& error) {
  if (toVersion > kSchemaVersion) {
    error = "no schema " + std::to_string(toVersion) + " in this server";
    return false;
  }
  if (found > toVersion) {
    error = "the database has schema " + std::to_string(found) + ", newer than this server's " +
            std::to_string(toVersion);
    return false;
  }
  for (int version = found; version < toVersion; ++version) {
    if (!execute(connection, kMigrations[static_cast<std::size_t>(version)], error) ||
        !execute(connection, kWriteVersion, error, {std::to_string(version + 1)})) {
      return false;
    }
  }
  return execute(connection, "COMMIT", error);
}

bool migrateInTransaction(PGconn* connection, int toVersion, std::string& error) {
  if (!execute(connection, kBeginMigration, error)) {
    return false;
  }
  const std::optional<int> found = pgSchemaVersion(connection);
  if (!found) {
    error = pgError(connection);
    return false;
  }
  return applyMigrations(connection, *found, toVersion, error);
}

// Names are UTF-8 bytes: a database in another encoding would refuse some of them, or store
// them changed.
bool checkEncoding(PGconn* connection, std::string& error) {
  const PgResult result = pgExec(connection, kDatabaseEncoding);
  const std::optional<std::string> encoding = pgText(result.get(), 0, 0);
  if (!encoding) {
    error = pgError(connection);
    return false;
  }
  if (*encoding != "UTF8") {
    error = "the database's encoding is " + *encoding +
            "; players' names need a UTF-8 database (createdb -E UTF8 -T template0 ...)";
    return false;
  }
  return true;
}

// A connection for the writer, its statements prepared.
PgConnection connectWriter(const std::string& uri, std::string& error) {
  PgConnection connection = pgConnect(uri, error);
  if (connection && !pgPrepare(connection.get(), "record_game", kRecordGame)) {
    error = pgError(connection.get());
    return nullptr;
  }
  return connection;
}

// --- Writing a batch

// How one try at a batch ended; its standings count only when Committed.
enum class BatchEnd { Committed, TryAgain, Failed };

// A statement failed inside the batch. A broken connection or a transaction the
// database chose to abort is worth another try: nothing was committed.
BatchEnd failedStatement(PgStore& store, const PGresult* result) {
  if (PQstatus(store.writer.get()) != CONNECTION_OK) {
    store.writer.reset();
    return BatchEnd::TryAgain;
  }
  pgExec(store.writer.get(), "ROLLBACK");
  return pgState(result).starts_with("40") ? BatchEnd::TryAgain : BatchEnd::Failed;
}

// One game inside the open transaction. False when the statement failed, which aborts the
// transaction; a game the database refused alone leaves its standing empty and the batch goes on.
bool writeGame(PGconn* writer, PendingGame& pending, PgResult& result) {
  const GameRecord& game = *pending.game;
  result = pgExecPrepared(writer, "record_game",
                          {game.name, std::to_string(game.score), std::to_string(game.playedAt), game.replay,
                           game.verified ? "1" : "0", game.withSession ? "1" : "0"});
  if (!pgOk(result.get())) {
    return false;
  }
  if (const std::optional<std::string> failure = pgText(result.get(), 0, 2)) {
    writeLogLine("frostlyn-scored: a game could not be stored: " + withinLine(*failure));
    pending.standing.reset();
    return true;
  }
  const std::optional<std::int64_t> place = pgInteger(result.get(), 0, 0);
  const std::optional<std::int64_t> total = pgInteger(result.get(), 0, 1);
  if (!place || !total) {
    return false;
  }
  pending.standing = Standing{clampToInt32(*place), clampToInt32(*total)};
  return true;
}

BatchEnd tryBatch(PgStore& store, const std::vector<PendingGame*>& batch) {
  PGconn* writer = store.writer.get();
  PgResult result = pgExec(writer, kBeginBatch);
  if (!pgOk(result.get())) {
    return failedStatement(store, result.get());
  }
  for (PendingGame* pending : batch) {
    if (!writeGame(writer, *pending, result)) {
      return failedStatement(store, result.get());
    }
  }
  result = pgExec(writer, "COMMIT");
  if (pgOk(result.get())) {
    return BatchEnd::Committed;
  }
  // A COMMIT that never got its answer may have committed: not tried again, it could
  // store the games twice. The games' requests fail; at worst a game is stored unacknowledged.
  if (PQstatus(writer) != CONNECTION_OK) {
    store.writer.reset();
    return BatchEnd::Failed;
  }
  return failedStatement(store, result.get());
}

void writeBatch(PgStore& store, const std::vector<PendingGame*>& batch) {
  BatchEnd end = BatchEnd::TryAgain;
  for (int tries = 0; tries < kPgBatchTries && end == BatchEnd::TryAgain; ++tries) {
    if (!pgUsable(store.writer.get())) {
      std::string error;
      store.writer = noteAttempt(store, connectWriter(store.uri, error), error);
      if (!store.writer) {
        break;
      }
    }
    end = tryBatch(store, batch);
  }
  if (end != BatchEnd::Committed) {
    for (PendingGame* pending : batch) {
      pending->standing.reset();
    }
  }
}

// --- Reading with the pool

void giveBack(PgPool& pool, PgConnection connection) {
  const std::lock_guard lock(pool.mutex);
  --pool.lent;
  if (connection && PQstatus(connection.get()) == CONNECTION_OK &&
      PQtransactionStatus(connection.get()) == PQTRANS_IDLE) {
    pool.idle.push_back(std::move(connection));
  }
  pool.returned.notify_one();
}

// A slot of the pool and, when one could be had, an open connection; both go back when this ends.
struct Lease {
  PgPool* pool = nullptr; // nothing when no slot was had
  PgConnection connection;
  Lease() = default;
  Lease(Lease&& other) noexcept
      : pool(std::exchange(other.pool, nullptr)), connection(std::move(other.connection)) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (pool != nullptr) {
      giveBack(*pool, std::move(connection));
    }
  }
};

// An idle connection that still works, else a new one; no connection when the pool
// stays full for kPgPoolWait or the database cannot be reached.
Lease lend(PgStore& store) {
  PgPool& pool = store.readers;
  Lease lease;
  std::unique_lock lock(pool.mutex);
  if (!pool.returned.wait_for(lock, kPgPoolWait, [&] { return pool.lent < kPgReadConnections; })) {
    return lease;
  }
  ++pool.lent;
  lease.pool = &pool;
  while (!pool.idle.empty() && !lease.connection) {
    lease.connection = std::move(pool.idle.back());
    pool.idle.pop_back();
    if (!pgUsable(lease.connection.get())) {
      lease.connection.reset(); // the database went away since; dropped
    }
  }
  lock.unlock();
  if (!lease.connection) {
    std::string error;
    lease.connection = noteAttempt(store, pgConnect(store.uri, error), error);
  }
  return lease;
}

// Runs `read` on a pooled connection; once more on a new one when that connection was
// found broken (a restart the idle connection had not noticed). Nothing on failure.
template <typename Read> auto readWithPool(PgStore& store, Read read) -> decltype(read(nullptr)) {
  for (int tries = 0; tries < 2; ++tries) {
    const Lease lease = lend(store);
    if (!lease.connection) {
      return std::nullopt;
    }
    auto value = read(lease.connection.get());
    if (value || PQstatus(lease.connection.get()) == CONNECTION_OK) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> countRows(PgStore& store, const char* sql) {
  return readWithPool(store, [sql](PGconn* connection) {
    const PgResult result = pgExec(connection, sql);
    return pgInteger(result.get(), 0, 0);
  });
}

// The rows of the leaderboard query: place, name, best, best_at.
std::optional<std::vector<PlayerBest>> readPlayers(const PGresult* result) {
  if (!pgOk(result)) {
    return std::nullopt;
  }
  std::vector<PlayerBest> players;
  for (int row = 0; row < PQntuples(result); ++row) {
    const auto place = pgInteger(result, row, 0);
    const auto name = pgText(result, row, 1);
    const auto best = pgInteger(result, row, 2);
    const auto bestAt = pgInteger(result, row, 3);
    const auto bestGame = pgInteger(result, row, 4);
    const auto verified = pgInteger(result, row, 5);
    if (!place || !name || !best || !bestAt || !bestGame || !verified) {
      return std::nullopt;
    }
    players.push_back(
        {clampToInt32(*place), *name, static_cast<std::int32_t>(*best), *bestAt, *bestGame, *verified != 0});
  }
  return players;
}

} // namespace

std::optional<int> pgSchemaVersion(PGconn* connection) {
  const PgResult result = pgExec(connection, kReadVersion);
  const std::optional<std::int64_t> version = pgInteger(result.get(), 0, 0);
  return version ? std::optional<int>(static_cast<int>(*version)) : std::nullopt;
}

// Every step in one transaction: a failed migration leaves the database as it was.
bool pgMigrate(PGconn* connection, int toVersion, std::string& error) {
  if (migrateInTransaction(connection, toVersion, error)) {
    return true;
  }
  std::string ignored;
  execute(connection, "ROLLBACK", ignored);
  return false;
}

std::unique_ptr<PgStore> openPgStore(const std::string& uri, std::string& error) {
  if (const std::optional<std::string> problem = checkPgUri(uri)) {
    error = *problem;
    return nullptr;
  }
  auto store = std::make_unique<PgStore>();
  store->uri = uri;
  const PgConnection first = pgConnect(uri, error);
  if (!first || !checkEncoding(first.get(), error) || !pgMigrate(first.get(), kSchemaVersion, error)) {
    return nullptr;
  }
  store->writer = connectWriter(uri, error);
  return store->writer ? std::move(store) : nullptr;
}

std::optional<Standing> pgRecordGame(PgStore& store, const GameRecord& game) {
  return commitInBatch(store.commits, game,
                       [&store](const std::vector<PendingGame*>& batch) { writeBatch(store, batch); });
}

std::optional<std::vector<PlayerBest>> pgTopPlayers(PgStore& store, int limit) {
  return readWithPool(store, [limit](PGconn* connection) {
    const PgResult result = pgExec(connection, kTopPlayers, {std::to_string(limit)});
    return readPlayers(result.get());
  });
}

std::optional<std::vector<GameRecord>> pgGamesOf(PgStore& store, const std::string& name) {
  return readWithPool(store, [&name](PGconn* connection) -> std::optional<std::vector<GameRecord>> {
    const PgResult result = pgExec(connection, kGamesOf, {name});
    if (!pgOk(result.get())) {
      return std::nullopt;
    }
    std::vector<GameRecord> games;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
      const auto score = pgInteger(result.get(), row, 0);
      const auto playedAt = pgInteger(result.get(), row, 1);
      if (!score || !playedAt) {
        return std::nullopt;
      }
      games.push_back({name, static_cast<std::int32_t>(*score), *playedAt, {}, false, false});
    }
    return games;
  });
}

PgResult pgPooled(PgStore& store, const char* sql, const std::vector<std::string>& parameters) {
  std::optional<PgResult> done = readWithPool(store, [&](PGconn* connection) -> std::optional<PgResult> {
    PgResult result = pgExec(connection, sql, parameters);
    return pgOk(result.get()) ? std::optional<PgResult>(std::move(result)) : std::nullopt;
  });
  return done ? std::move(*done) : nullptr;
}

std::optional<std::int64_t> pgCountPlayers(PgStore& store) { return countRows(store, kCountPlayers); }

std::optional<std::int64_t> pgCountGames(PgStore& store) { return countRows(store, kCountGames); }

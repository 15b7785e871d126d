#include "server/pg_store.hpp"

#include "server/access_log.hpp"
#include "server/board.hpp"
#include "server/moderation_keys.hpp"
#include "server/periods.hpp"
#include "server/pg_board.hpp"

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

// Periods and moderation, as in SQLite's schema 4 (sqlite_store.cpp). A hidden game stays in games
// and leaves players, period_bests and so every place and total. Moderation is the log: an entry
// not undone is a rule in force, and a game's hidden flag is recomputed from the rules in force
// (frostlyn_apply_rules), so that undoing one of two actions on a game leaves it hidden. Names are
// matched by their case-folded key, which the server computes (utf8proc) and keeps in name_keys.
// period_counts holds the number of players in each period (PostgreSQL's count of an index range
// costs a read of every entry): kept by the game's function and by the rebuild.
// The period rows are computed in the zone board_meta names (none after this migration: the
// server's start fills them); one function rebuilds them and the players' bests from the visible
// games, for a zone change and moderation.
constexpr const char* kSchemaV4 = R"sql(
ALTER TABLE games ADD COLUMN hidden integer NOT NULL DEFAULT 0;
CREATE INDEX games_by_name ON games (name, id);
CREATE TABLE name_keys (name text COLLATE "C" PRIMARY KEY, name_key text COLLATE "C" NOT NULL);
CREATE INDEX name_keys_by_key ON name_keys (name_key);
CREATE TABLE period_bests (
  period integer NOT NULL,
  start bigint NOT NULL,
  name text COLLATE "C" NOT NULL,
  best integer NOT NULL,
  best_at bigint NOT NULL,
  best_game bigint NOT NULL,
  PRIMARY KEY (period, start, name)
);
CREATE INDEX period_bests_by_best ON period_bests (period, start, best DESC, best_game);
CREATE TABLE period_counts (
  period integer NOT NULL,
  start bigint NOT NULL,
  players bigint NOT NULL,
  PRIMARY KEY (period, start)
);
CREATE TABLE moderation_log (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  at bigint NOT NULL,
  action text NOT NULL,
  target text NOT NULL,
  target_key text COLLATE "C" NOT NULL,
  actor text NOT NULL,
  reason text NOT NULL,
  undone_at bigint NOT NULL DEFAULT 0,
  undone_by text NOT NULL DEFAULT '',
  undo_reason text NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX moderation_in_force ON moderation_log (action, target_key) WHERE undone_at = 0;
CREATE TABLE board_meta (key text PRIMARY KEY, value text NOT NULL);
INSERT INTO board_meta (key, value) VALUES ('time_zone', '');
CREATE TABLE period_kinds (period integer PRIMARY KEY);
INSERT INTO period_kinds (period) VALUES (0), (1), (2);
CREATE FUNCTION frostlyn_period_start(period integer, at bigint, zone text) RETURNS bigint
LANGUAGE sql STABLE AS $$
  SELECT extract(epoch FROM date_trunc(CASE period WHEN 0 THEN 'day' WHEN 1 THEN 'week' ELSE 'month' END,
    to_timestamp(at) AT TIME ZONE zone) AT TIME ZONE zone)::bigint
$$;
CREATE FUNCTION frostlyn_place(best_now integer) RETURNS bigint LANGUAGE sql STABLE AS $$
  SELECT 1 + coalesce(sum(c.players), 0) FROM rank_levels AS l CROSS JOIN LATERAL (
    SELECT sum(r.players) AS players FROM rank_counts AS r WHERE r.level = l.level
      AND r.prefix > best_now::bigint >> l.level AND r.prefix <= (best_now::bigint >> l.level) | 255
  ) AS c
  WHERE l.level < 32
$$;
CREATE FUNCTION frostlyn_rebuild_bests(only_names text[]) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  zone text := (SELECT value FROM board_meta WHERE key = 'time_zone');
BEGIN
  IF only_names IS NULL THEN
    DELETE FROM period_bests;
  ELSE
    DELETE FROM players WHERE name = ANY(only_names);
    INSERT INTO players (name, best, best_at, best_game)
    SELECT DISTINCT ON (name) name, score, played_at, id FROM games
    WHERE name = ANY(only_names) AND hidden = 0 ORDER BY name, score DESC, id;
    -- by key: the periods the names' games (hidden or not) fall in
    DELETE FROM period_bests AS b USING (
      SELECT DISTINCT p.period, frostlyn_period_start(p.period, g.played_at, zone) AS start, g.name
      FROM games AS g CROSS JOIN period_kinds AS p WHERE g.name = ANY(only_names)
    ) AS k
    WHERE b.period = k.period AND b.start = k.start AND b.name = k.name;
  END IF;
  INSERT INTO period_bests (period, start, name, best, best_at, best_game)
  SELECT DISTINCT ON (p.period, s.start, g.name) p.period, s.start, g.name, g.score, g.played_at, g.id
  FROM games AS g CROSS JOIN period_kinds AS p
  CROSS JOIN LATERAL (SELECT frostlyn_period_start(p.period, g.played_at, zone) AS start) AS s
  WHERE g.hidden = 0 AND (only_names IS NULL OR g.name = ANY(only_names))
  ORDER BY p.period, s.start, g.name, g.score DESC, g.id;
  IF only_names IS NULL THEN
    DELETE FROM period_counts;
    INSERT INTO period_counts (period, start, players)
    SELECT period, start, count(*) FROM period_bests GROUP BY period, start;
  ELSE
    INSERT INTO period_counts AS c (period, start, players)
    SELECT k.period, k.start, (SELECT count(*) FROM period_bests AS b WHERE b.period = k.period AND b.start = k.start)
    FROM (
      SELECT DISTINCT p.period, frostlyn_period_start(p.period, g.played_at, zone) AS start
      FROM games AS g CROSS JOIN period_kinds AS p WHERE g.name = ANY(only_names)
    ) AS k
    ON CONFLICT (period, start) DO UPDATE SET players = excluded.players;
  END IF;
END $$;
CREATE FUNCTION frostlyn_apply_rules(act text, act_key text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  names text[];
BEGIN
  IF act = 'hide-game' THEN
    names := ARRAY(SELECT name FROM games WHERE id = act_key::bigint);
  ELSIF act IN ('hide-name', 'ban-name') THEN
    names := ARRAY(SELECT name FROM name_keys WHERE name_key = act_key);
  ELSE
    RETURN;
  END IF;
  UPDATE games AS g SET hidden = h.hidden FROM (
    SELECT o.id, CASE WHEN EXISTS (SELECT 1 FROM moderation_log AS m WHERE m.undone_at = 0 AND (
      (m.action = 'hide-game' AND m.target_key = o.id::text) OR
      (m.action IN ('hide-name', 'ban-name') AND m.target_key = k.name_key))) THEN 1 ELSE 0 END AS hidden
    FROM games AS o LEFT JOIN name_keys AS k ON k.name = o.name WHERE o.name = ANY(names)
  ) AS h
  WHERE g.id = h.id AND g.hidden <> h.hidden;
  PERFORM frostlyn_rebuild_bests(names);
END $$;
CREATE FUNCTION frostlyn_moderate(act text, act_target text, act_key text, act_actor text, act_reason text,
  act_at bigint, OUT entry bigint, OUT failure text) LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_advisory_xact_lock(5067199750060398926);
  IF act = 'hide-game' AND NOT EXISTS (SELECT 1 FROM games WHERE id = act_key::bigint) THEN
    failure := 'no game';
  ELSIF EXISTS (SELECT 1 FROM moderation_log WHERE action = act AND target_key = act_key AND undone_at = 0) THEN
    failure := 'in force';
  ELSE
    INSERT INTO moderation_log (at, action, target, target_key, actor, reason)
    VALUES (act_at, act, act_target, act_key, act_actor, act_reason) RETURNING id INTO entry;
    PERFORM frostlyn_apply_rules(act, act_key);
  END IF;
END $$;
CREATE FUNCTION frostlyn_undo_moderation(entry_id bigint, undo_at bigint, undo_actor text, undo_why text,
                                         OUT failure text)
LANGUAGE plpgsql AS $$
DECLARE
  act text;
  act_key text;
BEGIN
  PERFORM pg_advisory_xact_lock(5067199750060398926);
  UPDATE moderation_log SET undone_at = undo_at, undone_by = undo_actor, undo_reason = undo_why
  WHERE id = entry_id AND undone_at = 0
  RETURNING action, target_key INTO act, act_key;
  IF NOT FOUND THEN
    failure := CASE WHEN EXISTS (SELECT 1 FROM moderation_log WHERE id = entry_id) THEN 'undone' ELSE 'none' END;
    RETURN;
  END IF;
  PERFORM frostlyn_apply_rules(act, act_key);
END $$;
CREATE FUNCTION frostlyn_set_time_zone(zone text) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_advisory_xact_lock(5067199750060398926);
  IF (SELECT value FROM board_meta WHERE key = 'time_zone') IS DISTINCT FROM zone THEN
    UPDATE board_meta SET value = zone WHERE key = 'time_zone';
    PERFORM frostlyn_rebuild_bests(NULL);
  END IF;
END $$;
CREATE FUNCTION frostlyn_record_game(game_name text, game_score integer, game_at bigint, game_replay text,
  game_verified integer, game_session integer, game_name_key text, day_start bigint, week_start bigint,
  month_start bigint, OUT place bigint, OUT total bigint, OUT failure text) LANGUAGE plpgsql AS $$
DECLARE
  game_id bigint;
  best_now integer := game_score;
  is_hidden integer;
BEGIN
  INSERT INTO name_keys (name, name_key) VALUES (game_name, game_name_key) ON CONFLICT DO NOTHING;
  is_hidden := CASE WHEN EXISTS (SELECT 1 FROM moderation_log WHERE undone_at = 0
    AND action IN ('hide-name', 'ban-name') AND target_key = game_name_key) THEN 1 ELSE 0 END;
  INSERT INTO games (name, score, played_at, replay, verified, with_session, hidden)
  VALUES (game_name, game_score, game_at, nullif(game_replay, ''), game_verified, game_session, is_hidden)
  RETURNING id INTO game_id;
  IF is_hidden = 0 THEN
    INSERT INTO players AS p (name, best, best_at, best_game) VALUES (game_name, game_score, game_at, game_id)
    ON CONFLICT (name) DO UPDATE SET best = excluded.best, best_at = excluded.best_at, best_game = excluded.best_game
    WHERE excluded.best > p.best;
    WITH kept AS (
      INSERT INTO period_bests AS b (period, start, name, best, best_at, best_game)
      SELECT s.period, s.start, game_name, game_score, game_at, game_id
      FROM (VALUES (0, day_start), (1, week_start), (2, month_start)) AS s (period, start)
      ON CONFLICT (period, start, name) DO UPDATE SET best = excluded.best, best_at = excluded.best_at,
        best_game = excluded.best_game
      WHERE excluded.best > b.best
      RETURNING b.period, b.start, b.xmax = 0 AS fresh
    )
    INSERT INTO period_counts AS c (period, start, players) SELECT period, start, 1 FROM kept WHERE fresh
    ON CONFLICT (period, start) DO UPDATE SET players = c.players + 1;
    SELECT p.best INTO best_now FROM players AS p WHERE p.name = game_name;
  END IF;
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

// Expired sessions and receipts are forgotten as new ones are written: by an index on their
// expiry, as in SQLite's schema 5, not a scan of every row for every game.
constexpr const char* kSchemaV5 = R"sql(
CREATE INDEX sessions_by_expiry ON sessions (expires_ms);
CREATE INDEX receipts_by_expiry ON receipts (expires_ms);
)sql";

// migrations[v] brings a database from schema v to v + 1.
constexpr std::array<const char*, kSchemaVersion> kMigrations{kSchemaV1, kSchemaV2, kSchemaV3, kSchemaV4,
                                                              kSchemaV5};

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
// The game, its player's bests and the standing after them (schema 4's function).
constexpr const char* kRecordGame =
    "SELECT place, total, failure FROM frostlyn_record_game($1::text, $2::integer, $3::bigint, $4::text, "
    "$5::integer, $6::integer, $7::text, $8::bigint, $9::bigint, $10::bigint)";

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
  const auto start = [&game](Period period) { return std::to_string(periodStart(period, game.playedAt)); };
  result = pgExecPrepared(writer, "record_game",
                          {game.name, std::to_string(game.score), std::to_string(game.playedAt), game.replay,
                           game.verified ? "1" : "0", game.withSession ? "1" : "0", foldedName(game.name),
                           start(Period::Day), start(Period::Week), start(Period::Month)});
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
  if (!first || !checkEncoding(first.get(), error) || !pgMigrate(first.get(), kSchemaVersion, error) ||
      !pgPrepareBoard(first.get(), currentTimeZone(), error)) {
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

#include "server/sqlite_store.hpp"

#include "server/access_log.hpp"
#include "server/moderation_keys.hpp"
#include "server/sqlite_board.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// --- Schema and its migrations

// Every game as it came, and each player's best kept up to date beside it so that
// place and total are cheap to count in the transaction that stores the game.
constexpr const char* kSchemaV1 = R"sql(
CREATE TABLE games (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  score INTEGER NOT NULL,
  played_at INTEGER NOT NULL
);
CREATE TABLE players (
  name TEXT PRIMARY KEY,
  best INTEGER NOT NULL,
  best_at INTEGER NOT NULL,
  best_game INTEGER NOT NULL
);
CREATE INDEX players_by_best ON players (best DESC, best_game);
)sql";

// How many players hold a best under each prefix of its bytes (rank_counts): level L counts the
// bests by best >> L for L = 0, 8, 16 and 24, and level 32 holds one row, every player. The
// players with a strictly higher best than B are those that first differ from B in a byte where
// theirs is greater: at each level, a sum over at most 255 neighbouring rows found by key
// (kSqlitePlaceOf, sqlite_store.hpp), whatever the number of players; a game changes at most five
// rows and their neighbours share pages. Triggers keep the counts in the transaction that changes
// a best, whoever writes it. The counts start from the players already stored.
constexpr const char* kSchemaV2 = R"sql(
CREATE TABLE rank_levels (level INTEGER PRIMARY KEY);
INSERT INTO rank_levels (level) VALUES (0), (8), (16), (24), (32);
CREATE TABLE rank_counts (
  level INTEGER NOT NULL,
  prefix INTEGER NOT NULL,
  players INTEGER NOT NULL,
  PRIMARY KEY (level, prefix)
) WITHOUT ROWID;
INSERT INTO rank_counts (level, prefix, players)
SELECT l.level, b.best >> l.level, sum(b.players)
FROM (SELECT best, count(*) AS players FROM players GROUP BY best) AS b, rank_levels AS l
GROUP BY 1, 2;
CREATE TRIGGER players_counted_in AFTER INSERT ON players BEGIN
  INSERT INTO rank_counts (level, prefix, players) SELECT level, NEW.best >> level, 1 FROM rank_levels WHERE true
  ON CONFLICT (level, prefix) DO UPDATE SET players = players + 1;
END;
CREATE TRIGGER players_counted_out AFTER DELETE ON players BEGIN
  INSERT INTO rank_counts (level, prefix, players) SELECT level, OLD.best >> level, -1 FROM rank_levels WHERE true
  ON CONFLICT (level, prefix) DO UPDATE SET players = players - 1;
END;
CREATE TRIGGER players_counted_moved AFTER UPDATE OF best ON players WHEN NEW.best <> OLD.best BEGIN
  INSERT INTO rank_counts (level, prefix, players) SELECT level, OLD.best >> level, -1 FROM rank_levels
  WHERE OLD.best >> level <> NEW.best >> level
  ON CONFLICT (level, prefix) DO UPDATE SET players = players - 1;
  INSERT INTO rank_counts (level, prefix, players) SELECT level, NEW.best >> level, 1 FROM rank_levels
  WHERE OLD.best >> level <> NEW.best >> level
  ON CONFLICT (level, prefix) DO UPDATE SET players = players + 1;
END;
)sql";

// Trusted scores: a game keeps its replay (base64url as it was uploaded) and whether it was
// verified, with a session; the sessions handed out, the receipts of verified uploads waiting for
// their name, the hashes of every replay taken (one replay counts once) and the refused uploads
// with their reason. Every game stored before stays, unverified.
constexpr const char* kSchemaV3 = R"sql(
ALTER TABLE games ADD COLUMN replay TEXT;
ALTER TABLE games ADD COLUMN verified INTEGER NOT NULL DEFAULT 0;
ALTER TABLE games ADD COLUMN with_session INTEGER NOT NULL DEFAULT 0;
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  state INTEGER NOT NULL,
  client TEXT NOT NULL,
  issued_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX sessions_by_client ON sessions (client, expires_ms);
CREATE TABLE receipts (
  id TEXT PRIMARY KEY,
  score INTEGER NOT NULL,
  replay TEXT NOT NULL,
  with_session INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE replays_seen (hash TEXT PRIMARY KEY, seen_at INTEGER NOT NULL);
CREATE TABLE refused_uploads (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  client TEXT NOT NULL,
  score INTEGER NOT NULL,
  replay_bytes INTEGER NOT NULL,
  reason TEXT NOT NULL
);
)sql";

// The table by period and moderation (board.hpp). A game may be hidden: players then holds each
// player's best of visible games only, so that the counts above give places and totals without
// them. period_bests holds each player's best in every day, week and month (period 0, 1 and 2
// from period_kinds, start its first second) in which the player has a visible game: a period's
// page is a range of its index. Its rows are computed in the zone board_meta names; a server
// started in another zone, or the placeholder this migration leaves, rebuilds them from the games
// (sqlite_board.cpp). The moderation log is also the rules: an entry not undone is in force, found
// by what it matches (target_key: a game's number, a case-folded name, an address's rate key).
constexpr const char* kSchemaV4 = R"sql(
ALTER TABLE games ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;
CREATE INDEX games_by_name ON games (name, id);
CREATE TABLE period_kinds (period INTEGER PRIMARY KEY);
INSERT INTO period_kinds (period) VALUES (0), (1), (2);
CREATE TABLE period_bests (
  period INTEGER NOT NULL,
  start INTEGER NOT NULL,
  name TEXT NOT NULL,
  best INTEGER NOT NULL,
  best_at INTEGER NOT NULL,
  best_game INTEGER NOT NULL,
  PRIMARY KEY (period, start, name)
) WITHOUT ROWID;
CREATE INDEX period_bests_by_best ON period_bests (period, start, best DESC, best_game);
CREATE TABLE moderation_log (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  target_key TEXT NOT NULL,
  actor TEXT NOT NULL,
  reason TEXT NOT NULL,
  undone_at INTEGER NOT NULL DEFAULT 0,
  undone_by TEXT NOT NULL DEFAULT '',
  undo_reason TEXT NOT NULL DEFAULT ''
);
CREATE INDEX moderation_in_force ON moderation_log (target_key, action) WHERE undone_at = 0;
CREATE TABLE board_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
INSERT INTO board_meta (key, value) VALUES ('time_zone', '');
)sql";

// Expired sessions and receipts are forgotten as new ones are written: by an index on their
// expiry, not a scan of every row (a receipt's expiry lies behind its replay, in the row's
// overflow pages, so the scan read every waiting replay for every game).
constexpr const char* kSchemaV5 = R"sql(
CREATE INDEX sessions_by_expiry ON sessions (expires_ms);
CREATE INDEX receipts_by_expiry ON receipts (expires_ms);
)sql";

// migrations[v] brings a database from schema v to v + 1.
constexpr std::array<const char*, kSchemaVersion> kMigrations{kSchemaV1, kSchemaV2, kSchemaV3, kSchemaV4,
                                                              kSchemaV5};

// --- Statements of the writer

constexpr const char* kInsertGame =
    "INSERT INTO games (name, score, played_at, replay, verified, with_session, hidden) "
    "VALUES (?1, ?2, ?3, nullif(?5, ''), ?6, ?7, ?8)";
// A better game replaces the best; an equal one keeps the time it was first reached.
constexpr const char* kUpsertBest = R"sql(
INSERT INTO players (name, best, best_at, best_game) VALUES (?1, ?2, ?3, ?4)
ON CONFLICT (name) DO UPDATE SET best = excluded.best, best_at = excluded.best_at,
  best_game = excluded.best_game
WHERE excluded.best > players.best
)sql";
constexpr const char* kCountGames = "SELECT count(*) FROM games";
constexpr const char* kGamesOf = "SELECT score, played_at FROM games WHERE name = ?1 ORDER BY id";

// --- Opening

bool setWriterPragmas(sqlite3* db, std::string& error) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &raw, nullptr);
  const Statement mode(raw);
  const bool wal = mode && sqlite3_step(mode.get()) == SQLITE_ROW &&
                   std::string(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0))) == "wal";
  if (!wal) {
    error = "the database cannot use write-ahead logging";
    return false;
  }
  // Every commit reaches the disk before the reply that acknowledges it. The writer's cache holds
  // the inner pages of every index even at millions of players, so that a game reads from the file
  // only the few leaves it changes.
  const std::string pragmas =
      "PRAGMA synchronous = FULL; PRAGMA cache_size = -" + std::to_string(kWriterCacheKiB);
  return exec(db, pragmas.c_str(), error);
}

bool prepareWriter(SqliteStore& store, std::string& error) {
  sqlite3* db = store.writer.get();
  WriteStatements& s = store.statements;
  s.begin = prepare(db, "BEGIN IMMEDIATE");
  s.commit = prepare(db, "COMMIT");
  s.rollback = prepare(db, "ROLLBACK");
  s.savepoint = prepare(db, "SAVEPOINT game");
  s.rollbackToSavepoint = prepare(db, "ROLLBACK TO game");
  s.releaseSavepoint = prepare(db, "RELEASE game");
  s.insertGame = prepare(db, kInsertGame);
  s.upsertBest = prepare(db, kUpsertBest);
  s.placeOf = prepare(db, kSqlitePlaceOf);
  s.countPlayers = prepare(db, kSqliteTotalPlayers);
  s.nameHidden = prepare(db, kSqliteNameHidden);
  s.upsertPeriodBests = prepare(db, sqlitePeriodBestsFrom("g.id = ?1").c_str());
  s.placeOfScore = prepare(db, kSqlitePlaceOfScore);
  const bool ok = s.begin && s.commit && s.rollback && s.savepoint && s.rollbackToSavepoint &&
                  s.releaseSavepoint && s.insertGame && s.upsertBest && s.placeOf && s.countPlayers &&
                  s.nameHidden && s.upsertPeriodBests && s.placeOfScore;
  if (!ok) {
    error = sqlite3_errmsg(db);
  }
  return ok;
}

// --- The file under the path

// Which file the path names now; nothing when it names none.
std::optional<FileIdentity> identityAtPath(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return FileIdentity{status.st_dev, status.st_ino};
}

// The file the writer opened: the path names it now, the database being made.
bool noteFileIdentity(SqliteStore& store, std::string& error) {
  const std::optional<FileIdentity> identity = identityAtPath(store.path);
  if (!identity) {
    error = "the database file vanished while it was opened";
    return false;
  }
  store.file = *identity;
  return true;
}

// Whether the path still names the file the writer holds. A file removed or replaced under a
// running server would take every later game with it at the next start: such games are refused,
// and the log says why once (and once more if the file comes back).
bool fileStillAtPath(SqliteStore& store) {
  const std::optional<FileIdentity> now = identityAtPath(store.path);
  const bool same = now && now->device == store.file.device && now->inode == store.file.inode;
  if (store.fileAtPath.exchange(same) != same) {
    writeLogLine("frostlyn-scored: the database file " + withinLine(store.path) +
                 (same ? " is back; games are stored again"
                       : " was removed or replaced while the server ran; games are refused until it is "
                         "back or the server is restarted"));
  }
  return same;
}

std::optional<std::int64_t> countWithReader(SqliteStore& store, const char* sql) {
  const BorrowedReader reader = borrowReader(store);
  if (!reader.db) {
    return std::nullopt;
  }
  const Statement statement = prepare(reader.db.get(), sql);
  return statement ? readInteger(statement.get()) : std::nullopt;
}

// --- Writing one game

bool bindGame(sqlite3_stmt* statement, const GameRecord& game) {
  return sqlite3_bind_text(statement, 1, game.name.data(), static_cast<int>(game.name.size()),
                           SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_bind_int(statement, 2, game.score) == SQLITE_OK &&
         sqlite3_bind_int64(statement, 3, game.playedAt) == SQLITE_OK;
}

bool bindReplay(sqlite3_stmt* statement, const GameRecord& game) {
  return sqlite3_bind_text(statement, 5, game.replay.data(), static_cast<int>(game.replay.size()),
                           SQLITE_STATIC) == SQLITE_OK &&
         sqlite3_bind_int(statement, 6, game.verified ? 1 : 0) == SQLITE_OK &&
         sqlite3_bind_int(statement, 7, game.withSession ? 1 : 0) == SQLITE_OK;
}

// Whether a rule in force hides the name's games; nothing on failure.
std::optional<bool> nameHidden(SqliteStore& store, const std::string& name) {
  sqlite3_stmt* statement = store.statements.nameHidden.get();
  const std::string folded = foldedName(name);
  if (sqlite3_bind_text(statement, 1, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> hidden = readInteger(statement);
  return hidden ? std::optional<bool>(*hidden != 0) : std::nullopt;
}

// The player's best of all time and in each period, after a visible game.
bool addToBests(SqliteStore& store, const GameRecord& game, std::int64_t gameId) {
  WriteStatements& s = store.statements;
  return bindGame(s.upsertBest.get(), game) &&
         sqlite3_bind_int64(s.upsertBest.get(), 4, gameId) == SQLITE_OK && run(s.upsertBest.get()) &&
         sqlite3_bind_int64(s.upsertPeriodBests.get(), 1, gameId) == SQLITE_OK &&
         run(s.upsertPeriodBests.get());
}

// The player's place; a hidden game's player is told the place its score would have, as if
// nothing were hidden.
std::optional<std::int64_t> placeAfter(SqliteStore& store, const GameRecord& game, bool hidden) {
  WriteStatements& s = store.statements;
  if (hidden) {
    sqlite3_bind_int(s.placeOfScore.get(), 1, game.score);
    return readInteger(s.placeOfScore.get());
  }
  sqlite3_bind_text(s.placeOf.get(), 1, game.name.data(), static_cast<int>(game.name.size()), SQLITE_STATIC);
  return readInteger(s.placeOf.get());
}

// Inside the open transaction: the game, the player's bests, and the standing after them.
std::optional<Standing> writeGame(SqliteStore& store, const GameRecord& game) {
  WriteStatements& s = store.statements;
  const std::optional<bool> hidden = nameHidden(store, game.name);
  if (!hidden || !bindGame(s.insertGame.get(), game) || !bindReplay(s.insertGame.get(), game) ||
      sqlite3_bind_int(s.insertGame.get(), 8, *hidden ? 1 : 0) != SQLITE_OK || !run(s.insertGame.get())) {
    return std::nullopt;
  }
  const std::int64_t gameId = sqlite3_last_insert_rowid(store.writer.get());
  if (!*hidden && !addToBests(store, game, gameId)) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> place = placeAfter(store, game, *hidden);
  const std::optional<std::int64_t> total = readInteger(s.countPlayers.get());
  if (!place || !total) {
    return std::nullopt;
  }
  return Standing{clampToInt32(*place), clampToInt32(*total)};
}

// One row of the leaderboard query: name, best, best_at.
PlayerBest readPlayerRow(sqlite3_stmt* statement) {
  const auto* name = static_cast<const char*>(sqlite3_column_blob(statement, 0));
  PlayerBest row;
  row.name.assign(name != nullptr ? name : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
  row.best = sqlite3_column_int(statement, 1);
  row.bestAt = sqlite3_column_int64(statement, 2);
  row.bestGame = sqlite3_column_int64(statement, 3);
  row.verified = sqlite3_column_int(statement, 4) != 0;
  return row;
}

// One game in a savepoint of its own: a game the database refuses (an administrator's
// constraint, say) is undone alone and the others of the batch go on.
std::optional<Standing> writeAlone(SqliteStore& store, const GameRecord& game) {
  WriteStatements& s = store.statements;
  if (!run(s.savepoint.get())) {
    return std::nullopt;
  }
  std::optional<Standing> standing = writeGame(store, game);
  if (!standing) {
    run(s.rollbackToSavepoint.get());
  }
  run(s.releaseSavepoint.get());
  return standing;
}

// One transaction for the batch: each game's standing counts the games before it.
// The standings are kept only when the commit made them durable.
void commitBatch(SqliteStore& store, const std::vector<PendingGame*>& batch) {
  WriteStatements& s = store.statements;
  sqlite3* writer = store.writer.get();
  if (sqlite3_get_autocommit(writer) == 0) {
    run(s.rollback.get()); // left open by a batch that threw (group_commit.hpp)
  }
  bool ok = fileStillAtPath(store) && run(s.begin.get());
  for (PendingGame* pending : batch) {
    pending->standing = ok ? writeAlone(store, *pending->game) : std::nullopt;
    // A failure that ended the whole transaction (a full disk, say) fails the batch.
    ok = ok && sqlite3_get_autocommit(writer) == 0;
  }
  const bool committed = ok && run(s.commit.get());
  if (!committed && sqlite3_get_autocommit(writer) == 0) {
    run(s.rollback.get());
  }
  // Committed into a file no longer at the path is as good as lost: not acknowledged.
  if (!committed || !fileStillAtPath(store)) {
    for (PendingGame* pending : batch) {
      pending->standing.reset();
    }
  }
}

// --- Backing up

// Copies every page of the live database in one step: one read transaction, so the copy is the
// database as one moment left it, whatever commits meanwhile. A writer's brief lock is waited out.
bool copyPages(sqlite3* source, sqlite3* copy, std::string& error) {
  sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
  if (backup == nullptr) {
    error = sqlite3_errmsg(copy);
    return false;
  }
  int rc = SQLITE_OK;
  for (int tries = 0; tries < kBackupTries; ++tries) {
    rc = sqlite3_backup_step(backup, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
      break;
    }
    std::this_thread::sleep_for(kBackupRetryWait);
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    error = sqlite3_errstr(rc);
    return false;
  }
  return true;
}

// Flushes a file (or a folder's entry for a file) to the disk.
bool syncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  return synced;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The copy under a temporary name beside the destination, synced, then renamed over it: the
// destination is never half written.
bool backUpThroughTemporary(sqlite3* source, const std::string& destination, std::string& error) {
  const std::string partial = destination + ".partial";
  ::unlink(partial.c_str());
  bool ok = false;
  {
    Connection copy = openConnection(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    ok = copy && copyPages(source, copy.get(), error);
  }
  if (ok && !(syncPath(partial, O_RDONLY) && ::rename(partial.c_str(), destination.c_str()) == 0 &&
              syncPath(folderOf(destination), O_RDONLY | O_DIRECTORY))) {
    error = "cannot write " + destination;
    ok = false;
  }
  if (!ok) {
    ::unlink(partial.c_str());
  }
  return ok;
}

} // namespace

BorrowedReader::~BorrowedReader() {
  if (db) {
    const std::lock_guard lock(store.readersMutex);
    store.idleReaders.push_back(std::move(db));
  }
}

BorrowedReader borrowReader(SqliteStore& store) {
  {
    const std::lock_guard lock(store.readersMutex);
    if (!store.idleReaders.empty()) {
      Connection db = std::move(store.idleReaders.back());
      store.idleReaders.pop_back();
      return {store, std::move(db)};
    }
  }
  std::string ignored;
  Connection db = openConnection(store.path, SQLITE_OPEN_READONLY, ignored);
  if (db) {
    exec(db.get(), "PRAGMA query_only = 1", ignored);
  }
  return {store, std::move(db)};
}

bool sqliteMigrate(sqlite3* db, int toVersion, std::string& error) {
  const std::optional<int> found = sqliteSchemaVersion(db);
  if (!found) {
    error = sqlite3_errmsg(db);
    return false;
  }
  if (toVersion > kSchemaVersion) {
    error = "no schema " + std::to_string(toVersion) + " in this server";
    return false;
  }
  if (*found > toVersion) {
    error = "the database has schema " + std::to_string(*found) + ", newer than this server's " +
            std::to_string(toVersion);
    return false;
  }
  for (int version = *found; version < toVersion; ++version) {
    const std::string step = std::string("BEGIN IMMEDIATE;") +
                             kMigrations[static_cast<std::size_t>(version)] +
                             "PRAGMA user_version = " + std::to_string(version + 1) + ";COMMIT;";
    if (!exec(db, step.c_str(), error)) {
      std::string ignored;
      exec(db, "ROLLBACK", ignored);
      return false;
    }
  }
  return true;
}

std::optional<int> sqliteSchemaVersion(sqlite3* db) {
  const Statement statement = prepare(db, "PRAGMA user_version");
  if (!statement) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> version = readInteger(statement.get());
  return version ? std::optional<int>(static_cast<int>(*version)) : std::nullopt;
}

std::unique_ptr<SqliteStore> openSqliteStore(const std::string& path, std::string& error,
                                             const WalLimits& limits) {
  auto store = std::make_unique<SqliteStore>();
  store->path = path;
  store->checkpointer.limits = limits;
  store->writer = openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
  if (!store->writer || !setWriterPragmas(store->writer.get(), error) ||
      !startCheckpointer(store->checkpointer, store->writer.get(), path, store->commits, error) ||
      !sqliteMigrate(store->writer.get(), kSchemaVersion, error) ||
      !registerBoardFunctions(store->writer.get(), error) ||
      !sqliteSyncTimeZone(store->writer.get(), error) || !prepareWriter(*store, error) ||
      !noteFileIdentity(*store, error)) {
    return nullptr;
  }
  return store;
}

std::optional<Standing> sqliteRecordGame(SqliteStore& store, const GameRecord& game) {
  return commitInBatch(store.commits, game,
                       [&store](const std::vector<PendingGame*>& batch) { commitBatch(store, batch); });
}

std::optional<std::vector<PlayerBest>> sqliteTopPlayers(SqliteStore& store, int limit) {
  const BorrowedReader reader = borrowReader(store);
  const Statement statement = reader.db ? prepare(reader.db.get(), kSqliteTopPlayers) : nullptr;
  if (!statement || sqlite3_bind_int(statement.get(), 1, limit) != SQLITE_OK) {
    return std::nullopt;
  }
  std::vector<PlayerBest> players;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    PlayerBest row = readPlayerRow(statement.get());
    // Equal bests share the place of the first of them.
    const bool tied = !players.empty() && players.back().best == row.best;
    row.place = tied ? players.back().place : static_cast<std::int32_t>(players.size() + 1);
    players.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    return std::nullopt;
  }
  return players;
}

std::optional<std::vector<GameRecord>> sqliteGamesOf(SqliteStore& store, const std::string& name) {
  const BorrowedReader reader = borrowReader(store);
  const Statement statement = reader.db ? prepare(reader.db.get(), kGamesOf) : nullptr;
  if (!statement || sqlite3_bind_text(statement.get(), 1, name.data(), static_cast<int>(name.size()),
                                      SQLITE_STATIC) != SQLITE_OK) {
    return std::nullopt;
  }
  std::vector<GameRecord> games;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    games.push_back({name,
                     sqlite3_column_int(statement.get(), 0),
                     sqlite3_column_int64(statement.get(), 1),
                     {},
                     false,
                     false});
  }
  return rc == SQLITE_DONE ? std::optional(std::move(games)) : std::nullopt;
}

PageCacheCounts sqliteWriterCache(SqliteStore& store) {
  PageCacheCounts counts;
  runBetweenBatches(store.commits, [&] {
    int now = 0;
    int highest = 0;
    sqlite3_db_status(store.writer.get(), SQLITE_DBSTATUS_CACHE_HIT, &now, &highest, 0);
    counts.hits = now;
    sqlite3_db_status(store.writer.get(), SQLITE_DBSTATUS_CACHE_MISS, &now, &highest, 0);
    counts.misses = now;
  });
  return counts;
}

std::optional<std::int64_t> sqliteCountPlayers(SqliteStore& store) {
  return countWithReader(store, kSqliteTotalPlayers);
}

std::optional<std::int64_t> sqliteCountGames(SqliteStore& store) {
  return countWithReader(store, kCountGames);
}

bool sqliteBackup(const std::string& path, const std::string& destination, std::string& error) {
  if (!identityAtPath(path)) {
    error = "there is no database file " + path;
    return false;
  }
  const Connection source = openConnection(path, SQLITE_OPEN_READONLY, error);
  return source && backUpThroughTemporary(source.get(), destination, error);
}

// The real frostlyn-scored and the files it keeps: the database file taken away from under a
// running server, a backup made while it runs and restored as README says, files that only the
// server's user may read, and --db values that name no database.

#include "http_client.hpp"
#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/store.hpp"
#include "server_fixture.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The working folder changed for as long as this lives: where a mistaken --db would make its file.
class InFolder {
public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

private:
  fs::path before_;
};

// SQLite's own check of every page and index of a database file: "ok" when whole.
std::string integrityOf(const fs::path& file) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
    result.clear();
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

class ServerFiles : public ::testing::Test {
protected:
  void start(const std::string& logName = "server.txt") {
    log_ = dir_.path() / logName;
    process_ =
        startScored({"--http", "--listen", "127.0.0.1:0", "--db", db().string(), "--rate", "1000000"}, log_);
    ASSERT_TRUE(process_) << readFile(log_);
  }
  void stop(int signal = SIGTERM) {
    const int expected = signal == SIGTERM ? 0 : 128 + signal;
    EXPECT_EQ(stopScored(*process_, signal), expected) << readFile(log_);
    process_.reset();
  }
  void TearDown() override {
    if (process_) {
      stop();
    }
  }

  fs::path db() const { return dir_.path() / "scores.db"; }

  int submit(const std::string& name, std::int32_t score = 100) const {
    const auto result = httpPost({process_->port, {}, "127.0.0.1", 30, ""}, kSubmitPath,
                                 gameForm(score, name), kFormContentType);
    return result ? result->status : 0;
  }

  // The games stored now, as name and score, read by a store of this test's own.
  std::multiset<std::pair<std::string, std::int32_t>> storedGames(const std::set<std::string>& names) const {
    std::string error;
    std::optional<Store> store = openStore(db().string(), error);
    EXPECT_TRUE(store) << error;
    std::multiset<std::pair<std::string, std::int32_t>> games;
    for (const std::string& name : names) {
      for (const GameRecord& game :
           store ? gamesOf(*store, name).value_or(std::vector<GameRecord>{}) : std::vector<GameRecord>{}) {
        games.emplace(name, game.score);
      }
    }
    if (store) {
      closeStore(*store);
    }
    return games;
  }

  TempDir dir_;
  fs::path log_;
  std::optional<ScoredProcess> process_;
};

// The file removed, replaced by a copy, or moved away while the server runs: every later game is
// refused with 503 (none acknowledged into a file that is gone), the log says why once, and the
// server keeps running. Moved back, the same file takes games again.
TEST_F(ServerFiles, ADatabaseFileTakenAwayIsNoticedAtTheNextGame) {
  const fs::path aside = dir_.path() / "aside.db";
  const struct {
    const char* name;
    std::function<void()> takeAway;
    std::function<void()> putBack; // nothing: the file stays gone
  } cases[] = {
      {"removed", [&] { fs::remove(db()); }, nullptr},
      {"replaced by a copy",
       [&] {
         fs::copy_file(db(), aside);
         fs::rename(aside, db());
       },
       nullptr},
      {"moved away and back", [&] { fs::rename(db(), aside); }, [&] { fs::rename(aside, db()); }},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "scores.db");
    fs::remove(dir_.path() / "scores.db-wal");
    fs::remove(dir_.path() / "scores.db-shm");
    start("server" + std::to_string(++run) + ".txt");
    EXPECT_EQ(submit("before"), 200);
    c.takeAway();
    for (const char* name : {"after 1", "after 2"}) {
      EXPECT_EQ(submit(name), 503);
    }
    const std::string log = readFile(log_);
    const std::string line = "the database file " + db().string() + " was removed or replaced";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "said more than once:\n" << log;
    EXPECT_EQ(::kill(process_->pid, 0), 0);
    if (c.putBack) {
      c.putBack();
      EXPECT_EQ(submit("back"), 200);
      EXPECT_NE(readFile(log_).find(db().string() + " is back"), std::string::npos);
    }
    stop();
  }
}

// A backup made while games arrive, then more games, then the server killed (its WAL file still
// holds the later games), then README's restore steps: the server starts on exactly the backed-up
// games, and the stale WAL file brings none of the later ones back.
TEST_F(ServerFiles, ABackupMadeWhileTheServerRunsRestoresExactlyItsGames) {
  start();
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    names.insert("early " + std::to_string(i));
    ASSERT_EQ(submit("early " + std::to_string(i), i), 200);
  }
  const fs::path copy = dir_.path() / "copy.db";
  std::atomic<bool> backingUp{true};
  std::thread during([&] {
    for (int i = 0; backingUp.load(); ++i) {
      submit("during " + std::to_string(i % 5), i);
    }
  });
  const int status = runScored({"backup", copy.string(), "--db", db().string()}, dir_.path() / "backup.txt");
  backingUp = false;
  during.join();
  ASSERT_EQ(status, 0) << readFile(dir_.path() / "backup.txt");
  for (int i = 0; i < 5; ++i) {
    names.insert("during " + std::to_string(i));
  }
  fs::rename(copy, dir_.path() / "kept.db");
  ASSERT_EQ(submit("late"), 200);
  ASSERT_EQ(submit("late", 5), 200);
  names.insert("late");
  stop(SIGKILL);
  ASSERT_TRUE(fs::exists(dir_.path() / "scores.db-wal")) << "no WAL file was left to go stale";

  // What the copy holds (read from a copy of it: opening a database writes beside it) is what the
  // restored server must hold.
  std::multiset<std::pair<std::string, std::int32_t>> expected;
  {
    fs::copy_file(dir_.path() / "kept.db", dir_.path() / "probe.db");
    EXPECT_EQ(integrityOf(dir_.path() / "probe.db"), "ok");
    std::string error;
    std::optional<Store> probe = openStore((dir_.path() / "probe.db").string(), error);
    ASSERT_TRUE(probe) << error;
    for (const std::string& name : names) {
      const std::vector<GameRecord> games = gamesOf(*probe, name).value();
      for (const GameRecord& game : games) {
        expected.emplace(name, game.score);
      }
    }
    closeStore(*probe);
  }
  // The restore steps of README: with the server stopped, the WAL and shared-memory files go
  // first, then the copy takes the database's place, readable by the server's user alone.
  ASSERT_EQ(std::system(("cd " + dir_.path().string() +
                         " && rm -f scores.db-wal scores.db-shm && install -m 0600 kept.db scores.db")
                            .c_str()),
            0);
  start("restored.txt");
  EXPECT_EQ(submit("restored"), 200);
  stop();
  names.insert("restored");
  expected.emplace("restored", 100);
  const auto restored = storedGames(names);
  EXPECT_EQ(restored, expected);
  EXPECT_EQ(restored.count({"late", 100}), 0u);
  EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                          [](const auto& game) { return game.first.starts_with("early"); }),
            20); // every game acknowledged before the backup began
}

TEST_F(ServerFiles, BackupRefusesWhatIsNoSqliteFileAndSaysWhy) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {"no file named", {"backup"}, 2, "usage: frostlyn-scored backup FILE"},
      {"two files", {"backup", "a.db", "b.db"}, 2, "usage"},
      {"no database there",
       {"backup", "copy.db", "--db", "/nonexistent/s.db"},
       1,
       "there is no database file"},
      {"PostgreSQL",
       {"backup", "copy.db", "--db", "postgresql://frostlyn@db.example.org/scores"},
       2,
       "pg_dump"},
      {"keyword form", {"backup", "copy.db", "--db", "host=db.example.org dbname=scores"}, 2, "pg_dump"},
      {"unknown scheme",
       {"backup", "copy.db", "--db", "postgress://frostlyn:hemmelig@db/scores"},
       2,
       "is no database --db knows"},
  };
  const InFolder here(dir_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_.path() / "out.txt";
    EXPECT_EQ(runScored(c.args, out), c.status);
    EXPECT_NE(readFile(out).find(c.said), std::string::npos) << readFile(out);
    EXPECT_EQ(readFile(out).find("hemmelig"), std::string::npos) << readFile(out);
  }
  EXPECT_FALSE(fs::exists("copy.db"));
}

// Started by hand under a permissive umask, the server makes its database, WAL and shared-memory
// files, and a backup, readable and writable by its own user alone.
TEST_F(ServerFiles, FilesTheServerMakesAreItsUsersAlone) {
  const mode_t before = ::umask(0022);
  start();
  ASSERT_EQ(submit("Kari"), 200);
  const fs::path copy = dir_.path() / "copy.db";
  ASSERT_EQ(runScored({"backup", copy.string(), "--db", db().string()}, dir_.path() / "backup.txt"), 0);
  for (const fs::path& file : {db(), dir_.path() / "scores.db-wal", dir_.path() / "scores.db-shm", copy}) {
    SCOPED_TRACE(file.string());
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
  }
  ::umask(before);
}

// A --db that is neither a PostgreSQL connection string nor a plain path is refused with a clear
// message instead of becoming a new database file of that name; no message repeats a password.
TEST_F(ServerFiles, DbValuesThatNameNoDatabaseAreRefused) {
  const struct {
    const char* db;
    const char* said;
  } cases[] = {
      {"postgress://frostlyn:hemmelig@127.0.0.1:1/scores", "\"postgress:\" is no scheme --db knows"},
      {"sqlite:scores.db", "\"sqlite:\" is no scheme --db knows"},
      {"POSTGRESQL://frostlyn@127.0.0.1:1/scores",
       "cannot open the database scores on 127.0.0.1:1 (PostgreSQL): connection to server at"},
      {"host=127.0.0.1 port=1 dbname=scores user=frostlyn",
       "cannot open the database scores on 127.0.0.1:1 (PostgreSQL): connection to server at"},
      {"host=127.0.0.1 port=1 dbname=scores password=hemmelig", "the connection string holds a password"},
      {"host=127.0.0.1 port=1 dbname=scores nokeyword=hemmelig", "unreadable connection string"},
  };
  const InFolder here(dir_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db);
    const fs::path out = dir_.path() / "out.txt";
    EXPECT_EQ(runScored({"--http", "--listen", "127.0.0.1:0", "--db", c.db}, out), 1);
    const std::string said = readFile(out);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("hemmelig"), std::string::npos) << said;
    EXPECT_EQ(said.find("frostlyn@"), std::string::npos) << said;
    EXPECT_EQ(said.find("user="), std::string::npos) << said;
  }
  // Nothing was made in the working folder but the test's own output.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

} // namespace

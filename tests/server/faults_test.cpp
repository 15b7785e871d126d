// The real frostlyn-scored when its storage fails under it: the database locked by another
// connection, its disk full. It refuses with 503 and JSON within the busy time-out, keeps running,
// answers again once the fault is gone, and loses no game it acknowledged.

#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/sqlite_store.hpp"
#include "server/store.hpp"
#include "server_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sent {
  std::string name;
  int status = 0; // 0 when no reply came
  std::string body;
};

class FaultyStorage : public ::testing::Test {
protected:
  void start(const std::filesystem::path& database) {
    database_ = database;
    process_ =
        startScored({"--http", "--listen", "127.0.0.1:0", "--db", database.string(), "--rate", "1000000"},
                    dir_.path() / "server.txt");
    ASSERT_TRUE(process_);
  }
  void TearDown() override {
    if (process_) {
      EXPECT_EQ(stopScored(*process_, SIGTERM), 0) << readFile(dir_.path() / "server.txt");
    }
  }

  Sent submit(const std::string& name, std::int32_t score = 100) {
    const auto result = httpPost({process_->port, {}, "127.0.0.1", 30, ""}, kSubmitPath,
                                 gameForm(score, name), kFormContentType);
    return result ? Sent{name, result->status, result->body} : Sent{name, 0, ""};
  }

  // `count` submissions at once, each on its own connection.
  std::vector<Sent> submitTogether(const std::string& prefix, int count) {
    std::vector<Sent> sent(static_cast<std::size_t>(count));
    std::vector<std::thread> clients;
    for (int i = 0; i < count; ++i) {
      clients.emplace_back(
          [&, i] { sent[static_cast<std::size_t>(i)] = submit(prefix + std::to_string(i)); });
    }
    for (std::thread& client : clients) {
      client.join();
    }
    return sent;
  }

  bool running() const { return ::kill(process_->pid, 0) == 0; }

  // After the server has stopped: every acknowledged game is stored, no refused one is.
  void expectStoredExactlyTheAcknowledged(const std::vector<Sent>& all) {
    EXPECT_EQ(stopScored(*process_, SIGTERM), 0);
    process_.reset();
    std::string error;
    std::optional<Store> store = openStore(database_.string(), error);
    ASSERT_TRUE(store) << error;
    for (const Sent& sent : all) {
      SCOPED_TRACE(sent.name);
      EXPECT_EQ(countStored(*store, sent.name, 100), sent.status == 200 ? 1 : 0);
    }
    closeStore(*store);
  }

  TempDir dir_;
  std::filesystem::path database_;
  std::optional<ScoredProcess> process_;
};

void expectRefusedForStorage(const Sent& sent) {
  SCOPED_TRACE(sent.name);
  EXPECT_EQ(sent.status, 503);
  // Answered at all: the client gives up after 30 s, far past the busy time-out.
  EXPECT_EQ(sent.body.substr(0, 13), R"({"ok":false,")");
}

// Another connection to the database file, holding its lock with `sql` until released.
class DatabaseLock {
public:
  DatabaseLock(const std::filesystem::path& database, const char* sql) {
    sqlite3_open(database.c_str(), &db_);
    locked_ = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~DatabaseLock() { sqlite3_close_v2(db_); }
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;
  bool locked() const { return locked_; }
  void release() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

private:
  sqlite3* db_ = nullptr;
  bool locked_ = false;
};

// Another connection's write transaction, as a maintenance script or the sqlite3 shell might hold.
TEST_F(FaultyStorage, ALockedDatabaseRefusesWith503UntilTheLockIsGone) {
  start(dir_.path() / "scores.db");
  std::vector<Sent> all{submit("before")};
  EXPECT_EQ(all.back().status, 200);
  {
    DatabaseLock lock(database_, "BEGIN EXCLUSIVE");
    ASSERT_TRUE(lock.locked());
    for (const Sent& sent : submitTogether("locked ", 3)) {
      expectRefusedForStorage(sent);
      all.push_back(sent);
    }
    // Readers of a WAL database are not stopped by a writer's lock.
    const auto top = httpGet({process_->port, {}, "127.0.0.1", 30, ""}, kTopPath);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->status, 200);
    EXPECT_TRUE(running());
    lock.release();
  }
  all.push_back(submit("after"));
  EXPECT_EQ(all.back().status, 200) << all.back().body;
  expectStoredExactlyTheAcknowledged(all);
}

// Submissions waiting on a locked database wait on workers, not on the event loops: a reader
// is answered while every one of them still waits (they wait out the busy time-out, 5 s).
TEST_F(FaultyStorage, SubmissionsWaitingOnTheDatabaseHoldUpNoOneElse) {
  start(dir_.path() / "scores.db");
  std::vector<Sent> all{submit("before")};
  DatabaseLock lock(database_, "BEGIN EXCLUSIVE");
  ASSERT_TRUE(lock.locked());
  std::atomic<int> finished{0};
  std::vector<std::thread> waiting;
  std::mutex mutex;
  for (int i = 0; i < 8; ++i) {
    waiting.emplace_back([&, i] {
      Sent sent = submit("waiting " + std::to_string(i));
      ++finished;
      const std::lock_guard guard(mutex);
      all.push_back(sent);
    });
  }
  // Time for the eight to arrive and begin to wait; were they not all there yet, this
  // could only make the test easier to pass, never fail it.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto top = httpGet(localTarget(process_->port), kTopPath);
  const int finishedWhenAnswered = finished.load();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->status, 200);
  EXPECT_EQ(finishedWhenAnswered, 0) << "the reader waited for the writers";
  for (std::thread& thread : waiting) {
    thread.join();
  }
  lock.release();
  expectStoredExactlyTheAcknowledged(all);
}

// The disk full: a small file system filled up, or, for a host without one, a file-size limit on
// the server's process. Either way the writes of a commit fail.
TEST_F(FaultyStorage, AFullDiskRefusesWith503AndTheServerGoesOnOnceThereIsRoom) {
  const SmallDisk disk(dir_.path() / "disk", "size=1m"); // for the database
  const struct {
    const char* name;
    std::function<void()> fault;
    std::function<void()> mend;
  } cases[] = {
      {"file system full", [&disk] { disk.fill(); }, [&disk] { disk.free(); }},
      {"file-size limit",
       [this] {
         const rlimit none{0, RLIM_INFINITY};
         ::prlimit(process_->pid, RLIMIT_FSIZE, &none, nullptr);
       },
       [this] {
         const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
         ::prlimit(process_->pid, RLIMIT_FSIZE, &unlimited, nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "file system full" && !disk.mounted()) {
      continue; // no right to mount here; the limit below stands in for it
    }
    start((std::string(c.name) == "file system full" ? dir_.path() / "disk" : dir_.path()) / "scores.db");
    std::vector<Sent> all{submit("before")};
    EXPECT_EQ(all.back().status, 200);
    c.fault();
    for (const Sent& sent : submitTogether("full ", 3)) {
      expectRefusedForStorage(sent);
      all.push_back(sent);
    }
    EXPECT_TRUE(running());
    c.mend();
    all.push_back(submit("after"));
    EXPECT_EQ(all.back().status, 200) << all.back().body;
    expectStoredExactlyTheAcknowledged(all);
  }
}

} // namespace

// The SQLite store's write-ahead log: commits never copy it into the database file (a thread of
// its own does), it stays bounded under a stream of games that never pauses, and a game is on disk
// before the store answers for it, also across the log starting over.

#include "server/sqlite_store.hpp"

#include "scored_process.hpp"
#include "sync_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// SQLite's own checkpoint comes at this many pages of log, in the commit that reaches them.
constexpr int kSqliteAutoCheckpointPages = 1000;
// Bounds of the test loops, far past what the behaviour needs.
constexpr int kMaxGames = 20000;
constexpr auto kPatience = 120s;

class SqliteCheckpoints : public ::testing::Test {
protected:
  std::unique_ptr<SqliteStore> open(const WalLimits& limits) {
    std::string error;
    std::unique_ptr<SqliteStore> store = openSqliteStore(db().string(), error, limits);
    EXPECT_TRUE(store) << error;
    return store;
  }

  fs::path db() const { return fs::canonical(dir_.path()) / "scores.db"; }
  fs::path log() const { return db().string() + "-wal"; }

  static bool record(SqliteStore& store, int game) {
    return sqliteRecordGame(store, {"p" + std::to_string(game), game % 1000, game}).has_value();
  }

  static int walPages(SqliteStore& store) {
    const std::lock_guard lock(store.checkpointer.mutex);
    return store.checkpointer.walPages;
  }

  static void hold(SqliteStore& store, bool held) {
    {
      const std::lock_guard lock(store.checkpointer.mutex);
      store.checkpointer.held = held;
    }
    store.checkpointer.wake.notify_one();
  }

  TempDir dir_;
};

// With the checkpointer held back, games go on past the length at which SQLite would copy the log
// in a commit, and the database file does not change; let go, the checkpointer copies the log and
// the next game starts it over.
TEST_F(SqliteCheckpoints, CommitsNeverCopyTheLogIntoTheDatabaseFile) {
  // Past the log a new database's schema leaves, so that only the games below could start a checkpoint.
  std::unique_ptr<SqliteStore> store = open({60, 240});
  ASSERT_TRUE(store);
  hold(*store, true);
  ASSERT_TRUE(record(*store, 0));
  const std::string before = readFile(db());
  int games = 1;
  while (walPages(*store) < kSqliteAutoCheckpointPages + 100 && games < kMaxGames) {
    ASSERT_TRUE(record(*store, games++));
  }
  ASSERT_GE(walPages(*store), kSqliteAutoCheckpointPages + 100);
  // Compared as a truth, not as values: a failure would print the whole file.
  EXPECT_TRUE(readFile(db()) == before) << "a commit copied the log into the database file";
  EXPECT_EQ(checkpointCounts(store->checkpointer).checkpoints, 0);

  hold(*store, false);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (checkpointCounts(store->checkpointer).restarts == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(readFile(db()) != before) << "the checkpointer copied nothing";
  ASSERT_TRUE(record(*store, games++));
  EXPECT_LT(walPages(*store), 240) << "the log did not start over";
  EXPECT_EQ(sqliteCountGames(*store), games);
  EXPECT_EQ(checkpointCounts(store->checkpointer).failures, 0);
}

// Eight writers that never pause and a reader: the log starts over again and again between two
// batches, and never grows far past its limit.
TEST_F(SqliteCheckpoints, TheLogStaysBoundedUnderAStreamOfGames) {
  const WalLimits limits{50, 200};
  std::unique_ptr<SqliteStore> store = open(limits);
  ASSERT_TRUE(store);
  std::atomic<bool> going{true};
  std::atomic<int> nextGame{0};
  std::atomic<int> stored{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  clients.emplace_back([&] {
    while (going) {
      failures += sqliteTopPlayers(*store, 10) && sqliteCountPlayers(*store) ? 0 : 1;
    }
  });
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&] {
      for (int game = nextGame++; going && game < kMaxGames; game = nextGame++) {
        (record(*store, game) ? stored : failures) += 1;
      }
    });
  }
  // Enough games that a log never started over would be ten times its limit.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (checkpointCounts(store->checkpointer).pagesLogged < 10 * limits.restartPages &&
         nextGame < kMaxGames && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  going = false;
  for (std::thread& client : clients) {
    client.join();
  }
  const CheckpointCounts counts = checkpointCounts(store->checkpointer);
  ASSERT_GE(counts.pagesLogged, 10 * limits.restartPages) << "too few games to tell";
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(counts.failures, 0);
  EXPECT_LE(counts.longestWal, 4 * limits.restartPages);
  EXPECT_LE(fs::file_size(log()), 4u * limits.restartPages * (4096 + 24) + 32);
  EXPECT_EQ(sqliteCountGames(*store), stored.load());
}

// Each game's commit is synced before the store answers for it, and the log is written over from
// its beginning only once the pages copied from it are synced in the database file.
TEST_F(SqliteCheckpoints, AGameIsOnDiskBeforeTheStoreAnswersAndTheLogIsWrittenOverOnlyOnceCopied) {
  const SyncWatch watch;
  std::unique_ptr<SqliteStore> store = open({20, 60});
  ASSERT_TRUE(store);
  for (int game = 0; game < kMaxGames && watch.logRestarts() < 3; ++game) {
    ASSERT_TRUE(record(*store, game));
    ASSERT_FALSE(watch.unsynced(log())) << "game " << game << " was answered before the log was synced";
  }
  EXPECT_GE(watch.logRestarts(), 3);
  EXPECT_EQ(watch.faults(), std::vector<std::string>{});
  store.reset();
}

} // namespace

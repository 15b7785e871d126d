// Work between two batches (the log starting over) goes before the games already waiting: under a
// stream of games it would otherwise wait for a turn that the games keep taking.

#include "server/group_commit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kWaitingGames = 8;
// Without the work's priority, one of the nine waiting threads wins at random: each round the
// work goes first only by chance.
constexpr int kRounds = 5;

struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  bool firstBatchHeld = true;
};

void note(Events& events, const std::string& what) {
  {
    const std::lock_guard lock(events.mutex);
    events.seen.push_back(what);
  }
  events.changed.notify_all();
}

// Waits (bounded) until `done` holds of the queue; whether it did.
template <typename Done> bool waitForQueue(CommitQueue& commits, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      const std::lock_guard lock(commits.mutex);
      if (done()) {
        return true;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(GroupCommit, WorkBetweenBatchesGoesBeforeTheGamesWaiting) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CommitQueue commits;
    Events events;
    // The first batch is held until the games and the work are all waiting behind it.
    const WriteBatch write = [&events](const std::vector<PendingGame*>& batch) {
      note(events, "batch of " + std::to_string(batch.size()));
      std::unique_lock lock(events.mutex);
      events.changed.wait(lock, [&events] { return !events.firstBatchHeld; });
    };
    const GameRecord game{"Kari", 1, 1};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { commitInBatch(commits, game, write); });
    ASSERT_TRUE(waitForQueue(commits, [&] { return commits.committing; }));
    for (int i = 0; i < kWaitingGames; ++i) {
      threads.emplace_back([&] { commitInBatch(commits, game, write); });
    }
    ASSERT_TRUE(waitForQueue(
        commits, [&] { return commits.queue.size() == static_cast<std::size_t>(kWaitingGames); }));
    threads.emplace_back([&] { runBetweenBatches(commits, [&events] { note(events, "work"); }); });
    ASSERT_TRUE(waitForQueue(commits, [&] { return commits.turnWanted; }));
    {
      const std::lock_guard lock(events.mutex);
      events.firstBatchHeld = false;
    }
    events.changed.notify_all();
    for (std::thread& thread : threads) {
      thread.join();
    }
    EXPECT_EQ(events.seen, (std::vector<std::string>{"batch of 1", "work", "batch of 8"}));
  }
}

} // namespace

#include "replay/verify.hpp"
#include "support/replay_games.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Several replays verified at once on several threads, as a server verifies them, reach what each
// reaches alone: nothing of a verification lives outside its own records. The ThreadSanitizer build
// runs this too.
TEST(ReplaysOnThreads, SeveralVerifyAtOnceAsEachDoesAlone) {
  std::vector<Replay> replays;
  for (unsigned seed : {61u, 62u, 63u, 64u}) {
    replays.push_back(firstFinishedGame(seed * 13, 100000).replay);
  }
  std::vector<VerifyResult> alone;
  for (const Replay& replay : replays) {
    alone.push_back(verifyReplay(replay));
  }
  std::vector<VerifyResult> together(replays.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < replays.size(); ++i) {
    threads.emplace_back([&, i] { together[i] = verifyReplay(replays[i]); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t i = 0; i < replays.size(); ++i) {
    EXPECT_EQ(together[i].verdict, Verdict::Matches) << together[i].reason;
    EXPECT_EQ(together[i].score, alone[i].score);
    EXPECT_EQ(together[i].frames, alone[i].frames);
    EXPECT_EQ(together[i].gameSeconds, alone[i].gameSeconds);
  }
}

} // namespace

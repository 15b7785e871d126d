// Several simulations at once, each on a thread of its own, as a server checking several games
// would run them. Also run under ThreadSanitizer (label tsan): a state shared between simulations
// shows there as a race, and here as games that differ from the same games played one by one.

#include "support/sim_games.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kGamesPerThread = 2;
constexpr int kMaxFrames = 20000;

PlayedGame playGame(unsigned seed) {
  auto sim = makeTestSim(seed);
  return playSeededGame(*sim, seed, kMaxFrames);
}

TEST(SimulationsOnThreads, PlayTheSameGamesAsOneByOne) {
  std::vector<PlayedGame> oneByOne;
  for (unsigned seed = 1; seed <= kThreads * kGamesPerThread; ++seed) {
    oneByOne.push_back(playGame(seed));
  }
  std::vector<PlayedGame> together(oneByOne.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &together] {
      // Interleaved, so that every thread's games run while the others' do.
      for (int g = 0; g < kGamesPerThread; ++g) {
        const auto index = static_cast<std::size_t>(g * kThreads + t);
        together[index] = playGame(static_cast<unsigned>(index + 1));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (std::size_t i = 0; i < oneByOne.size(); ++i) {
    SCOPED_TRACE("seed " + std::to_string(i + 1));
    EXPECT_EQ(together[i].frames, oneByOne[i].frames);
    EXPECT_EQ(together[i].checkpoints, oneByOne[i].checkpoints);
    EXPECT_EQ(together[i].end, oneByOne[i].end);
  }
}

} // namespace

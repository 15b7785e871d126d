#include "app/game.hpp"
#include "app/input.hpp"
#include "app/startup.hpp"
#include "scores/submit.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// In a process of its own, so that no earlier test has prepared the client: start-up leaves the
// HTTPS client alone, and the first score sent prepares it.
TEST(LazyHttps, StartUpLeavesTheHttpsClientAloneUntilAScoreIsSent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScratchDir scratch;
        ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
        ::setenv("FROSTLYN_SCORE_FILE", (scratch.path() / "scores.txt").c_str(), 1);
        ::setenv("FROSTLYN_SCORE_HOST", "127.0.0.1", 1);
        ::setenv("FROSTLYN_SCORE_PORT", "1", 1); // refused at once
        auto game = std::make_unique<Game>();
        startUp(*game);
        if (httpsWasPrepared()) {
          std::_Exit(1);
        }
        game->sim.score = 10;
        game->playerName = "Kari";
        confirmName(*game);
        std::_Exit(httpsWasPrepared() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace

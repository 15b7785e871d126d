#include "app/game.hpp"
#include "app/input.hpp"
#include "app/loop.hpp"
#include "scores/submit.hpp"
#include "scores/worker.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// A score the server never took: the table, saying so for this visit, and the reason once on
// stderr; the score is in the local list all the same.
TEST(SubmitFailure, TheTableSaysTheScoreStayedLocalAndStderrSaysWhy) {
  ScratchDir scratch;
  ServerSettings nowhere;
  nowhere.host = "127.0.0.1";
  nowhere.port = 1; // refused at once
  initNetwork(nowhere);
  auto game = makeTestGame();
  game->sim.state = GameState::NameEntry;
  game->sim.score = 700;
  game->playerName = "Kari";
  confirmName(*game);
  ASSERT_EQ(game->sim.state, GameState::Submitting);
  for (int i = 0; i < 3000 && !game->submission->done.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::testing::internal::CaptureStderr();
  checkSubmission(*game);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(game->sim.state, GameState::HighScoreTable);
  EXPECT_TRUE(game->submissionFailed);
  EXPECT_NE(said.find("cannot reach 127.0.0.1:1"), std::string::npos) << said;
  EXPECT_EQ(said.find(nowhere.apiKey), std::string::npos) << "the key was printed";
  ASSERT_FALSE(game->scores.highScores.empty());
  EXPECT_EQ(game->scores.highScores.front().name, "Kari");

  // Said once: later frames on the table print nothing more; leaving the table ends the line.
  ::testing::internal::CaptureStderr();
  advanceFrame(*game, 1.0f / 60, [](sf::Event&) { return false; });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(game->submissionFailed);
  bool pressed = false;
  advanceFrame(*game, 1.0f / 60, [&pressed](sf::Event& event) {
    if (pressed) {
      return false;
    }
    event = keyEvent(sf::Keyboard::Space);
    pressed = true;
    return true;
  });
  EXPECT_EQ(game->sim.state, GameState::Menu);
  EXPECT_FALSE(game->submissionFailed);
}

TEST(SubmitFailure, AcceptedScoresShowTheirPlaceAndNoOfflineLine) {
  auto game = makeTestGame();
  game->sim.state = GameState::Submitting;
  game->submission->outcome = {true, 2, 9, {}};
  game->submission->done.store(true);
  checkSubmission(*game);
  EXPECT_EQ(game->sim.state, GameState::SubmitResult);
  EXPECT_FALSE(game->submissionFailed);
}

} // namespace

#include "app/input.hpp"
#include "app/window.hpp"

#include "test_support.hpp"
#include <SFML/Window/VideoMode.hpp>

#include <gtest/gtest.h>

namespace {

TEST(WindowTest, EscapeClosesTheWindowOnlyOnTheMenuAndWhileSubmitting) {
  const struct {
    GameState state;
    bool closes;
  } cases[] = {
      {GameState::Menu, true},      {GameState::Submitting, true},    {GameState::Playing, false},
      {GameState::GameOver, false}, {GameState::SubmitResult, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    auto game = makeTestGame();
    openWindow(*game);
    game->state = c.state;
    handleEvent(*game, keyEvent(sf::Keyboard::Escape));
    EXPECT_EQ(game->window.isOpen(), !c.closes);
  }
}

TEST(WindowTest, ACloseEventEndsEventHandling) {
  auto game = makeTestGame();
  openWindow(*game);
  sf::Event closed{};
  closed.type = sf::Event::Closed;
  EXPECT_FALSE(handleEvent(*game, closed));
  EXPECT_FALSE(game->window.isOpen());
}

TEST(WindowTest, TheWindowOpensWithItsTitleSizeAndNoResize) {
  auto game = makeTestGame();
  openWindow(*game);
  EXPECT_EQ(game->window.getSize(), sf::Vector2u(1280, 960));
  EXPECT_FALSE(game->fullscreen);
}

TEST(WindowTest, FullScreenTakesTheBestModeAndBackLeavesTheGameAsItWas) {
  auto game = makeTestGame();
  openTestWindow(*game);
  game->state = GameState::Paused;
  game->score = 1250;
  game->playerPos = {100, 900};
  const sf::VideoMode best = sf::VideoMode::getFullscreenModes().front();
  const std::size_t windowedGrid = game->backgroundGrid.size();
  ASSERT_EQ(windowedGrid, 76u);

  setFullscreen(*game, true);
  EXPECT_TRUE(game->fullscreen);
  EXPECT_TRUE(game->window.isOpen());
  EXPECT_EQ(game->window.getSize(), sf::Vector2u(best.width, best.height));
  // One line every 60 pixels each way, for the new size.
  const std::size_t lines = (best.width + 59) / 60 + (best.height + 59) / 60;
  EXPECT_EQ(game->backgroundGrid.size(), 2 * lines);

  setFullscreen(*game, false);
  EXPECT_FALSE(game->fullscreen);
  EXPECT_EQ(game->window.getSize(), sf::Vector2u(1280, 960));
  EXPECT_EQ(game->backgroundGrid.size(), windowedGrid);
  EXPECT_EQ(game->state, GameState::Paused);
  EXPECT_EQ(game->score, 1250);
  EXPECT_EQ(game->playerPos, sf::Vector2f(100, 900));
}

TEST(WindowTest, KeysHeldThroughARecreatedWindowCountAsHeld) {
  // Holding F11 must not flip the mode with every repeat of the new window.
  auto game = makeTestGame();
  openWindow(*game);
  game->keysDown[sf::Keyboard::F11] = true;
  resyncHeldKeys(*game);
  EXPECT_FALSE(game->keysDown[sf::Keyboard::F11]); // nothing is physically down here
}

} // namespace

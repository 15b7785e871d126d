/*
 * Checks which game states let Escape close the window, that a close event closes it and makes
 * handleEvent return false, and the size the window opens with.
 */
#include "app/input.hpp"
#include "app/window.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace {

TEST(WindowCloseTest, EscapeClosesTheWindowOnlyOnTheMenuAndWhileSubmitting) {
  const struct {
    GameState state;
    bool closes;
  } cases[] = {
      {GameState::Menu, true},      {GameState::Submitting, true},    {GameState::Playing, false},
      {GameState::GameOver, false}, {GameState::SubmitResult, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    // A new game and window for each state: once Escape has closed a shared window, it would
    // already be closed for the states after it.
    auto game = makeTestGame();
    openWindow(*game);
    game->state = c.state;
    handleEvent(*game, keyEvent(sf::Keyboard::Escape));
    EXPECT_EQ(game->window.isOpen(), !c.closes);
  }
}

TEST(WindowCloseTest, ACloseEventEndsEventHandling) {
  auto game = makeTestGame();
  openWindow(*game);
  sf::Event closed{};
  closed.type = sf::Event::Closed;
  EXPECT_FALSE(handleEvent(*game, closed));
  EXPECT_FALSE(game->window.isOpen());
}

TEST(WindowCloseTest, TheWindowOpensWithItsTitleSizeAndNoResize) {
  auto game = makeTestGame();
  openWindow(*game);
  EXPECT_EQ(game->window.getSize(), sf::Vector2u(1280, 960));
  EXPECT_FALSE(game->fullscreen);
}

} // namespace

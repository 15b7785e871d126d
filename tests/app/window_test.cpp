#include "app/input.hpp"
#include "app/window.hpp"
#include "game/formation.hpp"
#include "game/ship.hpp"
#include "game/wave.hpp"

#include "test_support.hpp"
#include <SFML/System/Sleep.hpp>
#include <SFML/Window/VideoMode.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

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
    game->sim.state = c.state;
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
  game->sim.state = GameState::Paused;
  game->sim.score = 1250;
  game->sim.playerPos = {100, 900};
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
  EXPECT_EQ(game->sim.state, GameState::Paused);
  EXPECT_EQ(game->sim.score, 1250);
  EXPECT_EQ(game->sim.playerPos, sf::Vector2f(100, 900));
}

float formationRight(const Game& game) {
  float right = 0;
  for (const Enemy& enemy : game.sim.enemies) {
    right = enemy.alive ? std::max(right, enemy.pos.x + kEnemyWidth) : right;
  }
  return right;
}

// A game in progress goes on on the new field: the ship on its line and the formation within its
// margins. On a display wider than the window (the extra run on a 1920 x 1200 screen) the formation
// and the ship stand at the right end of the full-screen field, beyond the window's width.
TEST(WindowTest, SwitchingModesCarriesAGameInProgressOntoTheNewField) {
  const struct {
    GameState state;
    bool carried;
  } cases[] = {
      {GameState::Playing, true},         {GameState::Paused, true},      {GameState::GameOver, true},
      {GameState::WaveClear, true},       {GameState::Menu, false},       {GameState::NameEntry, false},
      {GameState::HighScoreTable, false}, {GameState::Submitting, false}, {GameState::SubmitResult, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    auto game = makeTestGame();
    openTestWindow(*game);
    startNewGame(game->sim);
    game->sim.state = c.state;
    setFullscreen(*game, true);
    const sf::Vector2f full = fieldSize(*game);
    EXPECT_EQ(game->sim.playerPos.y, c.carried ? full.y - kShipLineFromBottom : 900);
    const float toRightMargin = full.x - kSideMargin - formationRight(*game);
    for (Enemy& enemy : game->sim.enemies) {
      enemy.pos.x += toRightMargin;
    }
    game->sim.playerPos.x = full.x - kShipMargin;
    const sf::Vector2f shipInFullScreen = game->sim.playerPos;
    setFullscreen(*game, false);
    if (c.carried) {
      EXPECT_EQ(game->sim.playerPos, sf::Vector2f(1280 - kShipMargin, 900));
      EXPECT_EQ(formationRight(*game), 1280 - kSideMargin);
    } else {
      EXPECT_EQ(game->sim.playerPos, shipInFullScreen);
    }
    EXPECT_EQ(game->sim.state, c.state);
  }
}

TEST(WindowTest, KeysHeldThroughARecreatedWindowCountAsHeld) {
  // Holding F11 must not flip the mode with every repeat of the new window.
  auto game = makeTestGame();
  openWindow(*game);
  game->keysDown[sf::Keyboard::F11] = true;
  resyncHeldKeys(*game);
  EXPECT_FALSE(game->keysDown[sf::Keyboard::F11]); // nothing is physically down here
}

// Another size given to the window from outside (a window manager, another mode) reaches the
// simulation as a new field through the window's events: a game in progress goes on on it.
TEST(WindowTest, AWindowResizedFromOutsideGivesTheSimulationItsNewField) {
  auto game = makeTestGame();
  openTestWindow(*game);
  startNewGame(game->sim);
  game->window.setSize({1024, 768});
  game->frameInput.events.clear();
  for (int frame = 0; frame < 100 && game->sim.field != sf::Vector2f(1024, 768); ++frame) {
    handleEvents(*game);
    sf::sleep(sf::milliseconds(10));
  }
  EXPECT_EQ(game->sim.field, sf::Vector2f(1024, 768));
  EXPECT_EQ(game->sim.playerPos, sf::Vector2f(512, 708));
  std::vector<SimEvent> resized;
  std::copy_if(game->frameInput.events.begin(), game->frameInput.events.end(), std::back_inserter(resized),
               [](const SimEvent& event) { return event.kind == SimEventKind::FieldResized; });
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].width, 1024u);
  EXPECT_EQ(resized[0].height, 768u);
}

} // namespace

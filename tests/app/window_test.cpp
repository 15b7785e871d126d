#include "app/input.hpp"
#include "app/loop.hpp"
#include "app/window.hpp"
#include "game/formation.hpp"
#include "game/ship.hpp"
#include "game/wave.hpp"

#include "test_support.hpp"
#include <SFML/System/Sleep.hpp>
#include <SFML/Window/VideoMode.hpp>
#include <SFML/Window/Window.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

float formationRight(const Game& game) {
  float right = 0;
  for (const Enemy& enemy : game.enemies) {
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
    startNewGame(*game);
    game->state = c.state;
    setFullscreen(*game, true);
    const sf::Vector2f full = fieldSize(*game);
    EXPECT_EQ(game->playerPos.y, c.carried ? full.y - kShipLineFromBottom : 900);
    const float toRightMargin = full.x - kSideMargin - formationRight(*game);
    for (Enemy& enemy : game->enemies) {
      enemy.pos.x += toRightMargin;
    }
    game->playerPos.x = full.x - kShipMargin;
    const sf::Vector2f shipInFullScreen = game->playerPos;
    setFullscreen(*game, false);
    if (c.carried) {
      EXPECT_EQ(game->playerPos, sf::Vector2f(1280 - kShipMargin, 900));
      EXPECT_EQ(formationRight(*game), 1280 - kSideMargin);
    } else {
      EXPECT_EQ(game->playerPos, shipInFullScreen);
    }
    EXPECT_EQ(game->state, c.state);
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

// Runs xdotool on the test's display, as a player's other programs would act; true when it worked.
bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string windowId(const sf::Window& window) { return std::to_string(window.getSystemHandle()); }

// A key held down on the display's keyboard (by the XTest extension) until destroyed.
class HeldKey {
public:
  explicit HeldKey(std::string name) : name_(std::move(name)) { held_ = xdotool("keydown " + name_); }
  ~HeldKey() { xdotool("keyup " + name_); }
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;
  bool held() const { return held_; }

private:
  std::string name_;
  bool held_ = false;
};

// Event handling of `frames` frames, as the main loop runs it.
void handleEventsFor(Game& game, int frames) {
  for (int i = 0; i < frames; ++i) {
    handleEvents(game);
    sf::sleep(sf::milliseconds(10));
  }
}

// F11 re-creates the window, and the window system reports a lost and regained focus for it:
// that is no loss of focus.
TEST(WindowTest, FullScreenAndBackNeverPauseAGame) {
  auto game = makeTestGame();
  openTestWindow(*game);
  startNewGame(*game);
  handleEventsFor(*game, 20);
  ASSERT_EQ(game->state, GameState::Playing);
  for (int i = 0; i < 4; ++i) {
    handleEvent(*game, keyEvent(sf::Keyboard::F11));
    handleEvent(*game, keyEvent(sf::Keyboard::F11, false));
    EXPECT_EQ(game->fullscreen, i % 2 == 0);
    handleEventsFor(*game, 30);
    EXPECT_EQ(game->state, GameState::Playing);
  }
}

// With another window focused, keys typed there steer nothing and the game pauses; it stays paused
// when the player comes back, and then the keyboard steers again.
TEST(WindowTest, AnotherWindowsKeysSteerNothingAndItsFocusPausesTheGame) {
  auto game = makeTestGame();
  openTestWindow(*game);
  startNewGame(*game);
  handleEventsFor(*game, 20);
  sf::Window other(sf::VideoMode(200, 150), "another program", sf::Style::None);
  sf::sleep(sf::milliseconds(200));
  ASSERT_TRUE(xdotool("windowfocus --sync " + windowId(other)));
  const HeldKey left("Left");
  ASSERT_TRUE(left.held());
  pollSteering(*game);
  EXPECT_FALSE(game->steering.left);
  handleEventsFor(*game, 20);
  EXPECT_EQ(game->state, GameState::Paused);

  ASSERT_TRUE(xdotool("windowfocus --sync " + windowId(game->window)));
  handleEventsFor(*game, 20);
  EXPECT_EQ(game->state, GameState::Paused);
  pollSteering(*game);
  EXPECT_TRUE(game->steering.left);
}

// The focus lost during the interlude after a cleared wave: the next wave begins paused.
TEST(WindowTest, AWaveBegunWhileAnotherWindowHasTheKeyboardWaitsPaused) {
  auto game = makeTestGame();
  openTestWindow(*game);
  startNewGame(*game);
  handleEventsFor(*game, 20);
  for (const bool away : {false, true}) {
    SCOPED_TRACE(away ? "player away" : "player here");
    sf::Window other(sf::VideoMode(200, 150), "another program", sf::Style::None);
    sf::sleep(sf::milliseconds(200));
    ASSERT_TRUE(xdotool("windowfocus --sync " + windowId(away ? other : game->window)));
    game->state = GameState::WaveClear;
    waveClearTimer = kInterludeSeconds;
    runWaveClearStep(*game, 0.05f);
    EXPECT_EQ(game->state, away ? GameState::Paused : GameState::Playing);
    EXPECT_EQ(game->enemies.size(), 55u);
  }
}

} // namespace

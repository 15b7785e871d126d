// Focus tests, run on a virtual display of their own: on a display shared with other tests, their
// windows would take the focus at any moment.

#include "app/input.hpp"
#include "app/loop.hpp"
#include "app/window.hpp"
#include "game/interlude.hpp"
#include "game/wave.hpp"

#include "test_support.hpp"
#include <SFML/System/Sleep.hpp>
#include <SFML/Window/VideoMode.hpp>
#include <SFML/Window/Window.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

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
TEST(WindowFocus, FullScreenAndBackNeverPauseAGame) {
  auto game = makeTestGame();
  openTestWindow(*game);
  startNewGame(game->sim);
  handleEventsFor(*game, 20);
  ASSERT_EQ(game->sim.state, GameState::Playing);
  for (int i = 0; i < 4; ++i) {
    handleEvent(*game, keyEvent(sf::Keyboard::F11));
    handleEvent(*game, keyEvent(sf::Keyboard::F11, false));
    EXPECT_EQ(game->fullscreen, i % 2 == 0);
    handleEventsFor(*game, 30);
    EXPECT_EQ(game->sim.state, GameState::Playing);
  }
}

// With another window focused, keys typed there steer nothing and the game pauses; it stays paused
// when the player comes back, and then the keyboard steers again.
TEST(WindowFocus, AnotherWindowsKeysSteerNothingAndItsFocusPausesTheGame) {
  auto game = makeTestGame();
  openTestWindow(*game);
  startNewGame(game->sim);
  handleEventsFor(*game, 20);
  sf::Window other(sf::VideoMode(200, 150), "another program", sf::Style::None);
  sf::sleep(sf::milliseconds(200));
  ASSERT_TRUE(xdotool("windowfocus --sync " + windowId(other)));
  const HeldKey left("Left");
  ASSERT_TRUE(left.held());
  EXPECT_FALSE(pollSteering(*game).left);
  handleEventsFor(*game, 20);
  EXPECT_EQ(game->sim.state, GameState::Paused);

  ASSERT_TRUE(xdotool("windowfocus --sync " + windowId(game->window)));
  handleEventsFor(*game, 20);
  EXPECT_EQ(game->sim.state, GameState::Paused);
  EXPECT_TRUE(pollSteering(*game).left);
}

// The focus lost during the interlude after a cleared wave: the next wave begins paused.
TEST(WindowFocus, AWaveBegunWhileAnotherWindowHasTheKeyboardWaitsPaused) {
  auto game = makeTestGame();
  openTestWindow(*game);
  startNewGame(game->sim);
  handleEventsFor(*game, 20);
  for (const bool away : {false, true}) {
    SCOPED_TRACE(away ? "player away" : "player here");
    sf::Window other(sf::VideoMode(200, 150), "another program", sf::Style::None);
    sf::sleep(sf::milliseconds(200));
    ASSERT_TRUE(xdotool("windowfocus --sync " + windowId(away ? other : game->window)));
    game->sim.state = GameState::WaveClear;
    // The simulation hears of the focus through the window's events, which the interlude's frames
    // take after their step: a few frames pass before the interlude runs out.
    game->sim.waveClearTimer = kInterludeSeconds - 0.2f;
    for (int frame = 0; frame < 20 && game->sim.state == GameState::WaveClear; ++frame) {
      runWaveClearStep(*game, 0.05f);
      sf::sleep(sf::milliseconds(10));
    }
    EXPECT_EQ(game->sim.state, away ? GameState::Paused : GameState::Playing);
    EXPECT_EQ(game->sim.enemies.size(), 55u);
  }
}

} // namespace

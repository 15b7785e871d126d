#include "app/window.hpp"

#include "app/config.hpp"
#include "app/game.hpp"
#include "game/carry.hpp"
#include "render/frame.hpp"

#include <SFML/Window/VideoMode.hpp>

#include <string>

namespace {

std::string windowTitle() { return std::string("FROSTLYN | ") + kSiteDomain; }

void createWindowed(Game& game) {
  game.window.create(sf::VideoMode(kWindowWidth, kWindowHeight, 32), windowTitle(),
                     sf::Style::Titlebar | sf::Style::Close);
}

void configureWindow(Game& game) {
  game.window.setFramerateLimit(60);
  game.window.setMouseCursorVisible(false);
  game.windowIsNew = true;
}

// The states whose playfield is a game in progress, shown or about to go on.
bool gameInProgress(GameState state) {
  return state == GameState::Playing || state == GameState::Paused || state == GameState::GameOver ||
         state == GameState::WaveClear;
}

} // namespace

void openWindow(Game& game) {
  createWindowed(game);
  configureWindow(game);
}

void setFullscreen(Game& game, bool on) {
  const sf::Vector2f before = fieldSize(game);
  if (on) {
    const std::vector<sf::VideoMode>& modes = sf::VideoMode::getFullscreenModes();
    if (modes.empty()) {
      return; // nothing to switch to: stay in the window
    }
    game.fullscreen = true;
    game.window.create(modes.front(), windowTitle(), sf::Style::Fullscreen);
  } else {
    game.fullscreen = false;
    createWindowed(game);
  }
  // A failed re-creation leaves no window; a game in progress must not end for it.
  if (!game.window.isOpen()) {
    game.fullscreen = false;
    createWindowed(game);
  }
  configureWindow(game);
  buildBackgroundGrid(game);
  resyncHeldKeys(game);
  if (gameInProgress(game.state) && fieldSize(game) != before) {
    carryField(game, before, fieldSize(game));
  }
}

void resyncHeldKeys(Game& game) {
  for (int key = 0; key < sf::Keyboard::KeyCount; ++key) {
    game.keysDown[key] = sf::Keyboard::isKeyPressed(static_cast<sf::Keyboard::Key>(key));
  }
}

#include "app/window.hpp"

#include "app/config.hpp"
#include "app/game.hpp"
#include "app/input.hpp"
#include "render/frame.hpp"

#include <SFML/Window/VideoMode.hpp>

#include <string>

namespace {

std::string windowTitle() { return std::string("FROSTLYN | ") + kSiteDomain; }

void createWindowed(Game& game) {
  game.window.create(sf::VideoMode(kWindowWidth, kWindowHeight, 32), windowTitle(),
                     sf::Style::Titlebar | sf::Style::Close);
}

// The best full-screen mode; false (and no window made) when the system lists none.
bool createFullscreen(Game& game) {
  const std::vector<sf::VideoMode>& modes = sf::VideoMode::getFullscreenModes();
  if (modes.empty()) {
    return false;
  }
  game.window.create(modes.front(), windowTitle(), sf::Style::Fullscreen);
  return game.window.isOpen();
}

void configureWindow(Game& game) {
  game.window.setFramerateLimit(60);
  game.window.setMouseCursorVisible(false);
  game.windowIsNew = true;
}

} // namespace

void openWindow(Game& game) {
  // Left in full screen, started in full screen: one window, made in that mode at once.
  game.fullscreen = game.settings.settings.fullscreen && createFullscreen(game);
  if (!game.fullscreen) {
    createWindowed(game);
  }
  configureWindow(game);
  passFieldSize(game, EventRules::Usual);
}

void setFullscreen(Game& game, bool on) {
  if (on) {
    if (sf::VideoMode::getFullscreenModes().empty()) {
      return; // nothing to switch to: stay in the window
    }
    game.fullscreen = true;
    createFullscreen(game);
  } else {
    game.fullscreen = game.settings.settings.fullscreen && createFullscreen(game);
    createWindowed(game);
  }
  // A failed re-creation leaves no window; a game in progress must not end for it.
  if (!game.window.isOpen()) {
    game.fullscreen = game.settings.settings.fullscreen && createFullscreen(game);
    createWindowed(game);
  }
  configureWindow(game);
  // A game in progress goes on on the new field: the simulation carries it there.
  passFieldSize(game, EventRules::Usual);
  buildBackgroundGrid(game);
  resyncHeldKeys(game);
}

void resyncHeldKeys(Game& game) {
  for (int key = 0; key < sf::Keyboard::KeyCount; ++key) {
    game.keysDown[key] = sf::Keyboard::isKeyPressed(static_cast<sf::Keyboard::Key>(key));
  }
}

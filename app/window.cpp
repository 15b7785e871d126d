#include "app/window.hpp"

#include "app/config.hpp"
#include "app/game.hpp"
#include "app/input.hpp"
#include "render/frame.hpp"

#include <SFML/Window/VideoMode.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

std::string windowTitle() { return std::string("FROSTLYN | ") + kSiteDomain; }

void createWindowed(Game& game) {
  const sf::Vector2u size = windowedSize(sf::VideoMode::getDesktopMode());
  game.windowScaled = size != sf::Vector2u(kWindowWidth, kWindowHeight);
  game.window.create(sf::VideoMode(size.x, size.y, 32), windowTitle(),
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
  // The field is drawn into a view of its own size: a window scaled down to fit shows all of it.
  const sf::Vector2u field = windowFieldSize(game);
  game.window.setView(
      sf::View(sf::FloatRect(0, 0, static_cast<float>(field.x), static_cast<float>(field.y))));
  game.window.setFramerateLimit(60);
  game.window.setMouseCursorVisible(false);
  game.windowIsNew = true;
}

} // namespace

sf::Vector2u windowedSize(const sf::VideoMode& desktop) {
  const float roomX = static_cast<float>(desktop.width) / static_cast<float>(kWindowWidth);
  const float roomY =
      (static_cast<float>(desktop.height) - kDesktopReserve) / static_cast<float>(kWindowHeight);
  const float scale = std::min({1.0f, roomX, roomY});
  if (scale >= 1.0f || scale <= 0.0f) {
    return {kWindowWidth, kWindowHeight};
  }
  return {static_cast<unsigned>(std::lround(static_cast<float>(kWindowWidth) * scale)),
          static_cast<unsigned>(std::lround(static_cast<float>(kWindowHeight) * scale))};
}

sf::Vector2u windowFieldSize(const Game& game) {
  return game.fullscreen || !game.windowScaled ? game.window.getSize()
                                               : sf::Vector2u(kWindowWidth, kWindowHeight);
}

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
    game.fullscreen = false;
    createWindowed(game);
  }
  // A failed re-creation leaves no window; a game in progress must not end for it.
  if (!game.window.isOpen()) {
    game.fullscreen = false;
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

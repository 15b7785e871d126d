#pragma once

// Window events as the window would deliver them, for tests and benchmarks that
// hand events to the game's input handling directly. Header-only, so that the
// benchmarks need no test library.

#include <SFML/Window/Event.hpp>

inline sf::Event keyEvent(sf::Keyboard::Key key, bool pressed = true) {
  sf::Event event{};
  event.type = pressed ? sf::Event::KeyPressed : sf::Event::KeyReleased;
  event.key.code = key;
  return event;
}

inline sf::Event textEvent(sf::Uint32 codePoint) {
  sf::Event event{};
  event.type = sf::Event::TextEntered;
  event.text.unicode = codePoint;
  return event;
}

inline sf::Event mouseEvent(sf::Mouse::Button button) {
  sf::Event event{};
  event.type = sf::Event::MouseButtonPressed;
  event.mouseButton.button = button;
  return event;
}

#include "app/game.hpp"
#include "app/loop.hpp"
#include "app/startup.hpp"

#include <SFML/System/Err.hpp>

#include <memory>

int main() {
  // The game writes no log; the library's own complaints go nowhere.
  sf::err().rdbuf(nullptr);
  auto game = std::make_unique<Game>();
  startUp(*game);
  runMainLoop(*game);
  return shutDown(game);
}

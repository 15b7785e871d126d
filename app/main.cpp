#include "app/game.hpp"
#include "app/loop.hpp"
#include "app/startup.hpp"

#include "app/platform.hpp"

#include <SFML/System/Err.hpp>

#include <cstdio>
#include <memory>

int main() {
  // Without a display the graphics library would abort with no word of why.
  if (!displayAvailable()) {
    std::fputs("frostlyn: cannot open the X display; run it on a desktop\n", stderr);
    return 1;
  }
  // The game writes no log; the library's own complaints go nowhere.
  sf::err().rdbuf(nullptr);
  auto game = std::make_unique<Game>();
  startUp(*game);
  runMainLoop(*game);
  return shutDown(game);
}

#include "app/game.hpp"
#include "app/loop.hpp"
#include "app/startup.hpp"
#include "scores/worker.hpp"

#include <SFML/System/Err.hpp>

#include <cstdlib>
#include <memory>

int main() {
  // The game writes no log; the library's own complaints go nowhere.
  sf::err().rdbuf(nullptr);
  auto game = std::make_unique<Game>();
  startUp(*game);
  runMainLoop(*game);
  const bool workerStillRunning = submissionInFlight();
  game.reset();
  if (workerStillRunning) {
    // The worker may be inside the TLS library; its exit handlers must not run under it.
    std::_Exit(0);
  }
  return 0;
}

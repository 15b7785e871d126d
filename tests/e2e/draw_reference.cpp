// Draws one frame of a screen with the game's own drawing code into a PNG, so an
// end-to-end run can tell whether a screenshot shows the text it expects.
// Usage: frostlyn_draw_reference result PLACE TOTAL OUT.png
//        frostlyn_draw_reference name SCORE NAME ANIMTIME OUT.png

#include "render/frame.hpp"
#include "support/test_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s result PLACE TOTAL OUT.png\n"
               "       %s name SCORE NAME ANIMTIME OUT.png\n",
               program, program);
  return 2;
}

// The arguments' screen set up in the game, or false when they do not describe one.
bool setUpScreen(Game& game, int argc, char** argv) {
  const std::string screen = argv[1];
  if (screen == "result" && argc == 5) {
    game.sim.state = GameState::SubmitResult;
    game.submission->outcome = {true, std::atoi(argv[2]), std::atoi(argv[3]), {}};
    return true;
  }
  if (screen == "name" && argc == 6) {
    game.sim.state = GameState::NameEntry;
    game.sim.score = std::atoi(argv[2]);
    game.playerName = argv[3];
    game.sim.animTime = std::strtof(argv[4], nullptr); // sets the cursor's phase
    return true;
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  auto game = makeTestGame();
  if (argc < 2 || !setUpScreen(*game, argc, argv)) {
    return usage(argv[0]);
  }
  openTestWindow(*game);
  drawFrame(*game);
  const char* out = argv[argc - 1];
  if (!captureWindow(*game).saveToFile(out)) {
    std::fprintf(stderr, "could not write %s\n", out);
    return 1;
  }
  return 0;
}

#include "app/command_line.hpp"
#include "app/game.hpp"
#include "app/library_log.hpp"
#include "app/loop.hpp"
#include "app/platform.hpp"
#include "app/startup.hpp"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  // Answered before the display is touched, so they work anywhere.
  const CommandLine commandLine = readCommandLine(argc, argv);
  if (commandLine.request != CommandLineRequest::Play) {
    return answerCommandLine(commandLine, stdout, stderr);
  }
  // Without a display the graphics library would abort with no word of why.
  DisplayConnection display = connectToDisplay();
  if (!display) {
    std::fputs("frostlyn: cannot open the X display; run it on a desktop\n", stderr);
    return 1;
  }
  // The game writes no log; the library's complaints show only if it aborts.
  keepLibraryComplaintsQuiet();
  keepFreedMemoryForReuse();
  auto game = std::make_unique<Game>();
  startUp(*game);
  display.reset();
  runMainLoop(*game);
  return shutDown(game);
}

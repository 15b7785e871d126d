#include "app/command_line.hpp"
#include "app/game.hpp"
#include "app/library_log.hpp"
#include "app/loop.hpp"
#include "app/platform.hpp"
#include "app/replay_player.hpp"
#include "app/startup.hpp"
#include "app/verify_command.hpp"
#include "app/watch_best.hpp"
#include "replay/replay_file.hpp"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  // Answered before the display is touched, so they work anywhere.
  const CommandLine commandLine = readCommandLine(argc, argv);
  if (commandLine.request == CommandLineRequest::Verify) {
    return verifyReplayCommand(std::string(commandLine.file), stdout, stderr);
  }
  const bool watching = commandLine.request == CommandLineRequest::Watch ||
                        commandLine.request == CommandLineRequest::WatchBest;
  if (commandLine.request != CommandLineRequest::Play && !watching) {
    return answerCommandLine(commandLine, stdout, stderr);
  }
  // A replay to watch is read before the window opens: a bad file is said at once.
  ReadReplayResult watched;
  if (commandLine.request == CommandLineRequest::WatchBest) {
    if (const int status = fetchBestGameCommand(watched, stderr); status != 0) {
      return status;
    }
  } else if (commandLine.request == CommandLineRequest::Watch) {
    watched = readReplayFile(std::string(commandLine.file));
    if (!watched.error.empty()) {
      std::fprintf(stderr, "frostlyn: %.*s: not a valid replay: %s\n",
                   static_cast<int>(commandLine.file.size()), commandLine.file.data(), watched.error.c_str());
      return 2;
    }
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
  auto game = makeGame();
  startUp(*game);
  display.reset();
  if (watching) {
    watchReplay(*game, std::move(watched.replay));
  } else {
    runMainLoop(*game);
  }
  return shutDown(game);
}

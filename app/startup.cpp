#include "app/startup.hpp"

#include "app/game.hpp"
#include "app/library_log.hpp"
#include "app/platform.hpp"
#include "app/seed.hpp"
#include "app/settings.hpp"
#include "app/sound_controls.hpp"
#include "app/window.hpp"
#include "audio/sounds.hpp"
#include "game/random.hpp"
#include "render/frame.hpp"
#include "scores/score_file.hpp"
#include "scores/submit.hpp"
#include "scores/worker.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The sounds are built with the audio libraries' own complaints silenced; the player hears of a
// missing device in one line.
void startSound(Game& game) {
  const int errorOutput = silenceErrorOutput();
  const bool device = soundDeviceWorks();
  buildSounds(game);
  applySoundSettings(game.settings.settings);
  restoreErrorOutput(errorOutput);
  if (!device) {
    std::fputs("frostlyn: no sound device: playing without sound\n", stderr);
  }
}

} // namespace

std::unique_ptr<Game> makeGame() {
  const int errorOutput = silenceErrorOutput();
  auto game = std::make_unique<Game>();
  restoreErrorOutput(errorOutput);
  return game;
}

void startUp(Game& game) {
  seedRandom(game.sim.random, chooseSeed(std::getenv, std::time(nullptr), stderr));
  game.settings.path = findSettingsPath();
  loadSettings(game.settings);
  initNetwork(serverSettingsFrom(game.settings.settings));
  openWindow(game);
  buildBackgroundGrid(game);
  loadGameFont(game.font, kFontCandidates);
  startSound(game);
  game.scores.scoreStorage = findScoreStorage();
  loadScores(game.scores);
  game.replays.folder = replayFolderFor(game.scores.scoreStorage);
  game.sim.playerPos = {0.5f * game.sim.field.x, game.sim.field.y - 60};
}

int shutDown(std::unique_ptr<Game>& game) {
  // A worker may still be inside the TLS library, whose exit handlers must not
  // run under it. Nothing is saved at exit, so ending at once loses nothing.
  const bool workerMayBeRunning = submissionEverStarted();
  game.reset();
  if (workerMayBeRunning) {
    std::_Exit(0);
  }
  return 0;
}

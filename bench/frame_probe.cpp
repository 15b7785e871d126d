// Measures the game's own frame, start-up and memory, one figure per run, for the
// report program (bench_report) to compare against the floor and the minimal
// window. Prints "key value" lines.
//
//   frame_probe work  game|floor FRAMES   frame work of the busy scene, frame limit off
//   frame_probe cpu60 game|floor FRAMES   process CPU per frame of it at the 60 fps limit
//   frame_probe startup [eager]           start-up to the first shown frame; "eager" sets up the
//                                         HTTPS client first, as start-up once did
//   frame_probe scripted SECONDS          a scripted game; its peak resident memory
//   frame_probe stall SECONDS             frames while a submission waits on a silent server
//
// "floor" draws the same frame with one draw call per shape, as a plain program
// of the graphics library draws it.

#include "busy_scene.hpp"
#include "probe_support.hpp"

#include "app/game.hpp"
#include "app/input.hpp"
#include "app/library_log.hpp"
#include "app/loop.hpp"
#include "app/platform.hpp"
#include "app/startup.hpp"
#include "audio/sounds.hpp"
#include "game/frame.hpp"
#include "game/update.hpp"
#include "render/frame.hpp"
#include "scores/submit.hpp"
#include "tests/support/files.hpp"

#include <SFML/Window/VideoMode.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60; // game time per scripted frame
constexpr int kWarmUpFrames = 60;

// The game as main() starts it. The floor keeps the allocator's defaults, as a
// plain program of the graphics library does.
std::unique_ptr<Game> startGame(bool asFloor = false) {
  DisplayConnection display = connectToDisplay();
  keepLibraryComplaintsQuiet();
  if (!asFloor) {
    keepFreedMemoryForReuse();
  }
  auto game = std::make_unique<Game>();
  startUp(*game);
  return game;
}

// The busy scene in a wide window, where the side panel shows.
std::unique_ptr<Game> startBusyScene(const std::string& mode, unsigned frameLimit) {
  auto game = startGame(mode == "floor");
  game->window.create(sf::VideoMode(kWideSize.x, kWideSize.y), "FROSTLYN", sf::Style::None);
  game->window.setPosition({0, 0});
  game->window.setFramerateLimit(frameLimit);
  passFieldSize(*game, EventRules::Usual);
  buildBackgroundGrid(*game);
  game->drawing.oneCallPerShape = mode == "floor";
  setUpBusyScene(game->sim);
  return game;
}

// Frame work: update, drawing and display, each frame from the same scene.
int measureWork(const std::string& mode, int frames) {
  auto game = startBusyScene(mode, 0);
  const SceneSnapshot scene = takeSnapshot(game->sim);
  std::vector<double> micros;
  for (int i = 0; i < kWarmUpFrames + frames; ++i) {
    restoreSnapshot(game->sim, scene);
    const double start = nowSeconds();
    update(game->sim, kStep);
    drawFrame(*game);
    if (i >= kWarmUpFrames) {
      micros.push_back((nowSeconds() - start) * 1e6);
    }
  }
  std::printf("median_us %.1f\np99_us %.1f\n", percentile(micros, 0.5), percentile(micros, 0.99));
  return 0;
}

// The whole process's CPU time per frame while the game's own frame runs at 60 fps.
int measureCpu60(const std::string& mode, int frames) {
  auto game = startBusyScene(mode, 60);
  const SceneSnapshot scene = takeSnapshot(game->sim);
  sf::Clock clock;
  double cpuStart = 0;
  for (int i = 0; i < kWarmUpFrames + frames; ++i) {
    if (i == kWarmUpFrames) {
      cpuStart = processCpuSeconds();
    }
    restoreSnapshot(game->sim, scene);
    runFrame(*game, capFrameTime(clock.restart()));
  }
  std::printf("cpu_ms_per_frame %.3f\n", (processCpuSeconds() - cpuStart) * 1e3 / frames);
  return 0;
}

// Start-up to the first shown frame, as main() runs it, in the monotonic clock.
int measureStartup(bool eagerHttps) {
  if (eagerHttps) {
    prepareHttps();
  }
  auto game = startGame();
  runFrame(*game, 0);
  std::printf("shown_at_s %.6f\npeak_rss_kb %ld\n", nowSeconds(), peakMemoryKb());
  return 0;
}

// Runs the game's frame with scripted input instead of the window's events.
void runScriptedFrame(Game& game, Pilot& pilot) {
  if (game.sim.state == GameState::WaveClear) {
    runWaveClearStep(game, kStep);
  } else {
    for (const sf::Event& event : steerPilot(pilot, game)) {
      handleEvent(game, event);
    }
    steerAndUpdate(game.sim, pilot.steering, kStep);
  }
  playRequestedSounds(game);
  drawFrame(game);
}

// A scripted game of `seconds` of game time, as fast as it draws.
int measureScripted(double seconds) {
  // Submissions fail at once: nothing listens on this port.
  setenv("FROSTLYN_SCORE_HOST", "127.0.0.1", 1);
  setenv("FROSTLYN_SCORE_PORT", "1", 1);
  auto game = startGame();
  game->window.setFramerateLimit(0);
  Pilot pilot;
  const int frames = static_cast<int>(seconds * 60);
  for (int i = 0; i < frames && game->window.isOpen(); ++i) {
    runScriptedFrame(*game, pilot);
  }
  std::printf("peak_rss_kb %ld\ngames %d\n", peakMemoryKb(), pilot.gamesStarted);
  return 0;
}

// Runs the game's frames at the 60 fps limit for `seconds`, the given events
// handled first; the longest time between two frames, from before the events.
double runFramesFor(Game& game, double seconds, const std::vector<sf::Event>& events) {
  static sf::Clock clock;
  double previous = nowSeconds();
  const double end = previous + seconds;
  double longest = 0;
  for (const sf::Event& event : events) {
    handleEvent(game, event);
  }
  while (nowSeconds() < end) {
    runFrame(game, capFrameTime(clock.restart()));
    const double now = nowSeconds();
    longest = std::max(longest, now - previous);
    previous = now;
  }
  return longest;
}

// After a second each on the game-over and name-entry screens, Enter sends the
// score to a server that never answers; the frames that follow are watched.
int measureStall(double seconds) {
  [[maybe_unused]] const SilentServer server = listenSilently(); // held open until the end
  auto game = startGame();
  game->sim.score = 500;
  game->sim.state = GameState::GameOver;
  runFramesFor(*game, 1, {});
  runFramesFor(*game, 1, nameEntryEvents("Venter"));
  const double longest = runFramesFor(*game, seconds, keyTap(sf::Keyboard::Return));
  std::printf("max_frame_ms %.2f\nstill_waiting %d\n", longest * 1e3,
              game->sim.state == GameState::Submitting);
  return 0;
}

int usage() {
  std::fputs("usage: frame_probe work|cpu60 game|floor FRAMES | startup | scripted SECONDS | stall SECONDS\n",
             stderr);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  int code = 2;
  if (args.size() == 3 && args[0] == "work") {
    code = measureWork(args[1], std::stoi(args[2]));
  } else if (args.size() == 3 && args[0] == "cpu60") {
    code = measureCpu60(args[1], std::stoi(args[2]));
  } else if ((args.size() == 1 || (args.size() == 2 && args[1] == "eager")) && args[0] == "startup") {
    code = measureStartup(args.size() == 2);
  } else if (args.size() == 2 && args[0] == "scripted") {
    code = measureScripted(std::stod(args[1]));
  } else if (args.size() == 2 && args[0] == "stall") {
    code = measureStall(std::stod(args[1]));
  } else {
    usage();
  }
  // A submission worker may still run, and tearing down the window costs time
  // the figures do not ask for.
  std::fflush(stdout);
  std::_Exit(code);
}

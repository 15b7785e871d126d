// The simulation's step alone on the busy scene: full formation, shields, the
// mothership, 20 shots and three particle bursts. Needs a display (the Game holds
// a window) and runs best with ALSOFT_DRIVERS=null.
#include "busy_scene.hpp"

#include "app/game.hpp"
#include "app/library_log.hpp"
#include "audio/sounds.hpp"
#include "game/random.hpp"
#include "game/update.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr float kStep = 1.0f / 60;

std::unique_ptr<Game> makeScene(float stepTimer) {
  keepLibraryComplaintsQuiet();
  seedRandom(12345);
  auto game = std::make_unique<Game>();
  buildSounds(*game);
  setUpBusyScene(*game);
  game->stepTimer = stepTimer;
  return game;
}

void runUpdates(benchmark::State& state, Game& game) {
  const SceneSnapshot scene = takeSnapshot(game);
  for (auto _ : state) {
    state.PauseTiming();
    restoreSnapshot(game, scene);
    state.ResumeTiming();
    update(game, kStep);
  }
}

// A frame between two formation steps, as most frames are.
void BM_Update(benchmark::State& state) {
  auto game = makeScene(10);
  runUpdates(state, *game);
}
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond);

// A frame in which the formation steps: every enemy moves and the edges are checked.
void BM_UpdateWithFormationStep(benchmark::State& state) {
  auto game = makeScene(0);
  runUpdates(state, *game);
}
BENCHMARK(BM_UpdateWithFormationStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

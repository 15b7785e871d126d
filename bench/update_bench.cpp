// The simulation's step alone on the busy scene: full formation, shields, the
// mothership, 20 shots and three particle bursts. Needs no display.
#include "busy_scene.hpp"

#include "game/random.hpp"
#include "game/update.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr float kStep = 1.0f / 60;

std::unique_ptr<Simulation> makeScene(float stepTimer) {
  auto sim = std::make_unique<Simulation>();
  seedRandom(sim->random, 12345);
  setUpBusyScene(*sim);
  sim->stepTimer = stepTimer;
  return sim;
}

void runUpdates(benchmark::State& state, Simulation& sim) {
  const SceneSnapshot scene = takeSnapshot(sim);
  for (auto _ : state) {
    state.PauseTiming();
    restoreSnapshot(sim, scene);
    state.ResumeTiming();
    update(sim, kStep);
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

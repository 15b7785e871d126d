// Cost of synthesising the six effects at start-up. Needs a display (the Game holds a
// window) and runs best with ALSOFT_DRIVERS=null.
#include "app/game.hpp"
#include "audio/sounds.hpp"
#include "game/random.hpp"

#include <SFML/System/Err.hpp>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The samples alone, without the audio library.
void BM_SynthesizeAllEffects(benchmark::State& state) {
  Random random;
  seedRandom(random, 12345);
  for (auto _ : state) {
    for (const SoundPreset& preset : kSoundPresets) {
      auto samples =
          synthesizeSamples(preset.frequency, preset.duration, preset.waveform, preset.volume, random);
      benchmark::DoNotOptimize(samples.data());
    }
  }
}
BENCHMARK(BM_SynthesizeAllEffects)->Unit(benchmark::kMillisecond);

// What start-up pays: six buffers loaded into the audio library and six sounds bound.
void BM_BuildSounds(benchmark::State& state) {
  sf::err().rdbuf(nullptr);
  auto game = std::make_unique<Game>();
  seedRandom(game->sim.random, 12345);
  for (auto _ : state) {
    buildSounds(*game);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildSounds)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

#include "audio/sounds.hpp"

#include "app/game.hpp"
#include "game/random.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned kSeed = 12345;

// The effects as the game's design lists them, written out independently of kSoundPresets.
struct Effect {
  const char* name;
  SoundId id;
  double frequency; // Hz
  double duration;  // seconds
  Waveform waveform;
  double volume;
  std::size_t samples;
  bool clips; // the formula leaves the 16-bit range near the start
};

constexpr Effect kEffects[] = {
    {"Shoot", SoundId::Shoot, 880, 0.08, Waveform::Sine, 0.7, 3528, false},
    {"EnemyHit", SoundId::EnemyHit, 220, 0.12, Waveform::NoisySquareDown, 0.9, 5292, false},
    {"MothershipHit", SoundId::MothershipHit, 100, 0.3, Waveform::NoisySquareDown, 1.0, 13230, true},
    {"MothershipAppear", SoundId::MothershipAppear, 320, 0.4, Waveform::SineUp, 0.8, 17640, false},
    {"PlayerHit", SoundId::PlayerHit, 80, 0.5, Waveform::NoisySquareDown, 1.0, 22050, true},
    {"Wave", SoundId::Wave, 523, 0.6, Waveform::SineUp, 0.9, 26460, false},
};

int slot(SoundId id) { return static_cast<int>(id); }

std::vector<sf::Int16> synthesize(const Effect& effect, unsigned seed = kSeed, Random* after = nullptr) {
  Random random;
  seedRandom(random, seed);
  const SoundPreset& preset = kSoundPresets[slot(effect.id)];
  auto samples = synthesizeSamples(preset.frequency, preset.duration, preset.waveform, preset.volume, random);
  if (after != nullptr) {
    *after = random;
  }
  return samples;
}

// One sample of the formula in double precision, neither truncated nor clipped.
struct Reference {
  double value;
  bool signUncertain; // the square wave's sine is so close to 0 that rounding may flip it
};

// The whole effect in double precision, drawing the noise from a generator seeded like synthesize's.
std::vector<Reference> reference(const Effect& effect) {
  Random random;
  seedRandom(random, kSeed);
  const double f = effect.frequency;
  std::vector<Reference> out;
  for (std::size_t i = 0; i < effect.samples; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const double p = t / effect.duration;
    double s = 0;
    bool uncertain = false;
    switch (effect.waveform) {
    case Waveform::Sine: s = std::sin(t * (f * 6.28318)); break;
    case Waveform::SineUp: s = std::sin((f + 0.5 * f * p) * 6.28318 * t); break;
    case Waveform::NoisySquareDown: {
      const double carrier = std::sin((1 - 0.7 * p) * f * 6.28318 * t);
      uncertain = i > 0 && std::abs(carrier) < 1e-4;
      s = (carrier > 0 ? 1.0 : -1.0) + 0.4 * (drawRandom(random) / 32767.0) - 0.2;
      break;
    }
    }
    out.push_back({(1 - p) * s * 28000 * effect.volume, uncertain});
  }
  return out;
}

bool beyond16Bits(double value) { return value >= 32768 || value <= -32769; }

TEST(SynthesizeSamples, EachEffectHasItsSampleCount) {
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    EXPECT_EQ(synthesize(effect).size(), effect.samples);
  }
}

// Single precision against double: the phase of the longest sweep (~3000 rad) differs by a few
// units of the last place, which moves a sample by at most a few steps.
TEST(SynthesizeSamples, EverySampleFollowsTheFormulaWithin16Bits) {
  constexpr int kTolerance = 4;
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    const auto samples = synthesize(effect);
    const auto expected = reference(effect);
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (expected[i].signUncertain || beyond16Bits(expected[i].value)) {
        continue;
      }
      ASSERT_LE(std::abs(samples[i] - static_cast<int>(std::trunc(expected[i].value))), kTolerance)
          << "sample " << i;
    }
  }
}

TEST(SynthesizeSamples, PeaksBeyond16BitsAreHeldAtTheLimits) {
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    const auto samples = synthesize(effect);
    const auto expected = reference(effect);
    int beyond = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!expected[i].signUncertain && beyond16Bits(expected[i].value)) {
        ++beyond;
        EXPECT_EQ(samples[i], expected[i].value > 0 ? 32767 : -32768) << "sample " << i;
      }
    }
    EXPECT_EQ(beyond > 0, effect.clips) << beyond << " samples beyond the range";
  }
}

// Worked by hand; with seed 12345 the generator's first draw is 21468, so the first noise is
// 0.4 * 21468 / 32767 - 0.2 = 0.062068..., and sin(0) = 0 gives the square wave -1.
TEST(SynthesizeSamples, ChosenSamplesMatchHandWorkedValues) {
  struct Case {
    SoundId id;
    std::size_t index;
    int expected;
  };
  const Case cases[] = {
      {SoundId::Shoot, 0, 0},                // sin(0)
      {SoundId::MothershipAppear, 0, 0},     // sin(0)
      {SoundId::EnemyHit, 0, -23635},        // -0.937932 * 28000 * 0.9 = -23635.87
      {SoundId::PlayerHit, 0, -26262},       // -0.937932 * 28000 = -26262.08
      {SoundId::Shoot, 10, 18570},           // 18570.58
      {SoundId::Shoot, 1000, -3949},         // -3949.48
      {SoundId::MothershipAppear, 10, 9859}, // 9859.52
      {SoundId::Wave, 10, 17083},            // 17083.78
      {SoundId::Wave, 20000, -5424},         // -5424.13
  };
  for (const Case& c : cases) {
    const Effect& effect = kEffects[slot(c.id)];
    SCOPED_TRACE(testing::Message() << effect.name << " sample " << c.index);
    EXPECT_EQ(synthesize(effect)[c.index], c.expected);
  }
}

TEST(SynthesizeSamples, SameSeedGivesIdenticalSamplesAndNoiseFollowsTheSeed) {
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    EXPECT_EQ(synthesize(effect), synthesize(effect));
    const bool noisy = effect.waveform == Waveform::NoisySquareDown;
    EXPECT_EQ(synthesize(effect) != synthesize(effect, kSeed + 1), noisy);
  }
}

// The noise takes exactly one draw per sample; the sine effects leave the generator alone.
TEST(SynthesizeSamples, NoisyEffectsDrawOncePerSample) {
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    Random after;
    synthesize(effect, kSeed, &after);
    const int next = drawRandom(after);
    Random random;
    seedRandom(random, kSeed);
    const std::size_t draws = effect.waveform == Waveform::NoisySquareDown ? effect.samples : 0;
    for (std::size_t i = 0; i < draws; ++i) {
      drawRandom(random);
    }
    EXPECT_EQ(next, drawRandom(random));
  }
}

// Duration is count / (rate x channels), so it pins mono at 44100 Hz without asking the device.
TEST(SynthesizeSound, BufferHoldsTheSamplesAsMonoAt44100Hz) {
  const Effect& effect = kEffects[slot(SoundId::EnemyHit)];
  const SoundPreset& preset = kSoundPresets[slot(effect.id)];
  const auto samples = synthesize(effect);
  Random random;
  seedRandom(random, kSeed);
  const sf::SoundBuffer buffer =
      synthesizeSound(preset.frequency, preset.duration, preset.waveform, preset.volume, random);
  ASSERT_EQ(buffer.getSampleCount(), samples.size());
  EXPECT_EQ(std::vector<sf::Int16>(buffer.getSamples(), buffer.getSamples() + buffer.getSampleCount()),
            samples);
  EXPECT_EQ(buffer.getDuration(), sf::seconds(static_cast<float>(effect.samples) / 44100.0f));
}

void expectEverySoundPlaysItsOwnBuffer(const Game& game) {
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    const int k = slot(effect.id);
    ASSERT_TRUE(game.sounds[k].has_value());
    EXPECT_EQ(game.sounds[k]->getBuffer(), &game.soundBuffers[k]);
    EXPECT_EQ(game.soundBuffers[k].getSampleCount(), effect.samples);
  }
}

TEST(BuildSounds, BindsEachSoundToTheBufferOfItsIndex) {
  auto game = makeTestGame(kSeed);
  buildSounds(*game);
  expectEverySoundPlaysItsOwnBuffer(*game);
}

// Replacing a buffer detaches the sounds that played it; a second build must bind them again.
TEST(BuildSounds, RebuildingBindsTheSoundsAgain) {
  auto game = makeTestGame(kSeed);
  buildSounds(*game);
  buildSounds(*game);
  expectEverySoundPlaysItsOwnBuffer(*game);
}

// Also run without any audio device (see extra.cmake): playing must then be silent, not fatal.
TEST(PlaySound, PlaysAndRestartsEveryEffectAndIgnoresUnbuiltSounds) {
  auto game = makeTestGame(kSeed);
  for (const Effect& effect : kEffects) {
    playSound(*game, effect.id);
  }
  buildSounds(*game);
  for (int round = 0; round < 2; ++round) {
    for (const Effect& effect : kEffects) {
      playSound(*game, effect.id);
    }
  }
  expectEverySoundPlaysItsOwnBuffer(*game);
}

// The sounds a step asked for play after it, and the requests are gone; the others stay silent.
// Also run without any audio device, where nothing can play but the requests still go.
TEST(PlaySound, RequestedSoundsPlayAfterTheStepAndAreCleared) {
  auto game = makeTestGame(kSeed);
  buildSounds(*game);
  requestSound(game->sim.sounds, SoundId::Wave);
  requestSound(game->sim.sounds, SoundId::Shoot);
  playRequestedSounds(*game);
  EXPECT_EQ(game->sim.sounds.count, 0);
  // OpenAL's null device plays into nothing; with no device at all nothing can play.
  const bool device = game->sounds[slot(SoundId::Wave)]->getStatus() == sf::Sound::Playing;
  const char* drivers = std::getenv("ALSOFT_DRIVERS");
  if (drivers != nullptr && std::string_view(drivers) == "null") {
    EXPECT_TRUE(device);
  }
  for (const Effect& effect : kEffects) {
    SCOPED_TRACE(effect.name);
    const bool asked = effect.id == SoundId::Wave || effect.id == SoundId::Shoot;
    EXPECT_EQ(game->sounds[slot(effect.id)]->getStatus() == sf::Sound::Playing, asked && device);
  }
}

} // namespace

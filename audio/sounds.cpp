#include "audio/sounds.hpp"

#include "app/game.hpp"
#include "game/random.hpp"

#include <AL/alc.h>
#include <SFML/Audio/Listener.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

constexpr float kTwoPi = 6.28318f; // the effects were tuned with this value, not the exact one
constexpr float kAmplitude = 28000;
constexpr float kRate = static_cast<float>(kSampleRate);

// The wave's value at time t (seconds) and progress p (0 towards 1), before the fade.
float waveValue(Waveform waveform, float frequency, float t, float p, Random& random) {
  switch (waveform) {
  case Waveform::Sine: return std::sin(t * (frequency * kTwoPi));
  case Waveform::NoisySquareDown: {
    // The phase multiplies the swept frequency by t (no accumulated phase), as the effect was tuned.
    float s = std::sin((1.0f - 0.7f * p) * frequency * kTwoPi * t) > 0.0f ? 1.0f : -1.0f;
    s += 0.4f * drawUnit(random) - 0.2f;
    return s;
  }
  case Waveform::SineUp: return std::sin((frequency + 0.5f * frequency * p) * kTwoPi * t);
  }
  return 0;
}

// Truncates toward zero, then holds the value within 16 bits instead of letting it wrap.
sf::Int16 toSample(float value) {
  const int truncated = static_cast<int>(std::clamp(value, -40000.0f, 40000.0f));
  return static_cast<sf::Int16>(std::clamp(truncated, -32768, 32767));
}

} // namespace

std::vector<sf::Int16> synthesizeSamples(float frequency, float duration, Waveform waveform, float volume,
                                         Random& random) {
  // Single precision on purpose: in double 0.08 s and 0.12 s would each lose their last sample.
  const float exactCount = duration * kRate;
  const auto count = exactCount > 0 ? static_cast<std::size_t>(exactCount) : std::size_t{0};
  std::vector<sf::Int16> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / kRate;
    const float p = t / duration;
    const float env = 1.0f - p;
    samples[i] = toSample(env * waveValue(waveform, frequency, t, p, random) * kAmplitude * volume);
  }
  return samples;
}

sf::SoundBuffer synthesizeSound(float frequency, float duration, Waveform waveform, float volume,
                                Random& random) {
  sf::SoundBuffer buffer;
  const auto samples = synthesizeSamples(frequency, duration, waveform, volume, random);
  // A failed load (no audio device) leaves a silent buffer; the game plays on without sound.
  buffer.loadFromSamples(samples.data(), samples.size(), 1, kSampleRate);
  return buffer;
}

void buildSounds(Game& game) {
  for (int k = 0; k < kSoundCount; ++k) {
    const SoundPreset& preset = kSoundPresets[k];
    game.soundBuffers[k] =
        synthesizeSound(preset.frequency, preset.duration, preset.waveform, preset.volume, game.sim.random);
  }
  // Bound only after every buffer is final: replacing a buffer detaches the sounds that played it.
  for (int k = 0; k < kSoundCount; ++k) {
    game.sounds[k].reset();
    game.sounds[k].emplace(game.soundBuffers[k]);
  }
}

void playSound(Game& game, SoundId id) {
  auto& sound = game.sounds[static_cast<int>(id)];
  if (sound) {
    sound->play();
  }
}

void playRequestedSounds(Game& game) {
  SoundRequests& requests = game.sim.sounds;
  for (std::size_t i = 0; i < requests.count; ++i) {
    playSound(game, requests.ids[i]);
  }
  clearSoundRequests(requests);
}

void setMasterVolume(int percent) {
  sf::Listener::setGlobalVolume(static_cast<float>(std::clamp(percent, 0, 100)));
}

bool soundDeviceWorks() {
  // SFML opens the device with its first buffer and reports a failure only on its error stream;
  // buffers still "load" without one. The context it made current is the one sure sign.
  const sf::SoundBuffer probe;
  return alcGetCurrentContext() != nullptr;
}

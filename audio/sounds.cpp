#include "audio/sounds.hpp"

#include "app/game.hpp"

std::vector<sf::Int16> synthesizeSamples(float, float, Waveform, float) { return {}; }

sf::SoundBuffer synthesizeSound(float frequency, float duration, Waveform waveform, float volume) {
  sf::SoundBuffer buffer;
  const auto samples = synthesizeSamples(frequency, duration, waveform, volume);
  buffer.loadFromSamples(samples.data(), samples.size(), 1, kSampleRate);
  return buffer;
}

void buildSounds(Game&) {}

void playSound(Game& game, SoundId id) {
  auto& sound = game.sounds[static_cast<int>(id)];
  if (sound) {
    sound->play();
  }
}

#pragma once

#include "game/random.hpp"
#include "game/sound_requests.hpp"

#include <SFML/Audio/SoundBuffer.hpp>
#include <SFML/Config.hpp>

#include <array>
#include <vector>

struct Game;

enum class Waveform : int { Sine = 0, NoisySquareDown = 1, SineUp = 2 };

inline constexpr unsigned kSampleRate = 44100;

// One effect's recipe.
struct SoundPreset {
  float frequency; // Hz
  float duration;  // seconds
  Waveform waveform;
  float volume; // 1.0 is full scale
};

// The six effects, indexed by SoundId.
inline constexpr std::array<SoundPreset, kSoundCount> kSoundPresets{{
    {880, 0.08f, Waveform::Sine, 0.7f},            // Shoot
    {220, 0.12f, Waveform::NoisySquareDown, 0.9f}, // EnemyHit
    {100, 0.3f, Waveform::NoisySquareDown, 1.0f},  // MothershipHit
    {320, 0.4f, Waveform::SineUp, 0.8f},           // MothershipAppear
    {80, 0.5f, Waveform::NoisySquareDown, 1.0f},   // PlayerHit
    {523, 0.6f, Waveform::SineUp, 0.9f},           // Wave
}};

// The samples of one effect, 16-bit mono at 44100 Hz. NoisySquareDown takes one
// draw of the game's generator per sample.
std::vector<sf::Int16> synthesizeSamples(float frequency, float duration, Waveform waveform, float volume,
                                         Random& random);

// The same samples loaded into a buffer.
sf::SoundBuffer synthesizeSound(float frequency, float duration, Waveform waveform, float volume,
                                Random& random);

// Synthesises the six effects, drawing the noise from the simulation's generator, and binds one
// sound to each buffer.
void buildSounds(Game& game);

// Whether the audio library opened a sound device; opens it when nothing has yet.
bool soundDeviceWorks();

// Starts (or restarts) the sound of `id`; nothing when it was never built.
void playSound(Game& game, SoundId id);

// Every sound's loudness, 0 (silent) to 100 percent.
void setMasterVolume(int percent);

// Plays the sounds the simulation asked for in this frame, in their order, and clears the requests.
void playRequestedSounds(Game& game);

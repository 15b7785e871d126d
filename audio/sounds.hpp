#pragma once

#include "audio/sound_id.hpp"

#include <SFML/Audio/SoundBuffer.hpp>
#include <SFML/Config.hpp>

#include <vector>

struct Game;

enum class Waveform : int { Sine = 0, NoisySquareDown = 1, SineUp = 2 };

inline constexpr unsigned kSampleRate = 44100;

// The samples of one effect, 16-bit mono at 44100 Hz.
std::vector<sf::Int16> synthesizeSamples(float frequency, float duration, Waveform waveform, float volume);

// The same samples loaded into a buffer.
sf::SoundBuffer synthesizeSound(float frequency, float duration, Waveform waveform, float volume);

// Synthesises the six effects and binds one sound to each buffer.
void buildSounds(Game& game);

// Starts (or restarts) the sound of `id`; nothing when it was never built.
void playSound(Game& game, SoundId id);

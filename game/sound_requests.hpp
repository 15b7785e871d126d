#pragma once

#include <array>
#include <cstdint>

// Index of a sound buffer and of the sound that plays it.
enum class SoundId : int { Shoot, EnemyHit, MothershipHit, MothershipAppear, PlayerHit, Wave };

inline constexpr int kSoundCount = 6;

// The sounds a step of the simulation asked for, in the order it asked; the application plays and
// clears them after the step. A sound asked for again in the same step is kept once: starting it
// again would only restart a sound that starts in that same frame. So the queue holds at most one
// request per sound and can never overflow.
struct SoundRequests {
  std::array<SoundId, kSoundCount> ids{};
  std::uint8_t count = 0;
};

void requestSound(SoundRequests& requests, SoundId id);

void clearSoundRequests(SoundRequests& requests);

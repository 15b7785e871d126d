#pragma once

// Index of a sound buffer and of the sound that plays it.
enum class SoundId : int { Shoot, EnemyHit, MothershipHit, MothershipAppear, PlayerHit, Wave };

inline constexpr int kSoundCount = 6;

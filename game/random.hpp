#pragma once

#include <cstdint>

// The game's one random generator: integers uniform in 0..32767. Its whole state is this record, so
// that every simulation carries its own and a game can be replayed from the state it started with.

inline constexpr int kRandomMax = 32767;

// A linear congruential generator whose high bits give exactly 15-bit draws, the same on every platform.
struct Random {
  std::uint32_t state = 1;
};

void seedRandom(Random& random, unsigned seed);
int drawRandom(Random& random); // a draw, 0..32767
float drawUnit(Random& random); // a draw / 32767.0, in [0, 1]

#pragma once

// The game's one random generator: integers uniform in 0..32767, seeded once.

inline constexpr int kRandomMax = 32767;

void seedRandom(unsigned seed);
int drawRandom(); // a draw, 0..32767
float drawUnit(); // a draw / 32767.0, in [0, 1]

#pragma once

#include "game/color.hpp"

#include <array>
#include <cstdint>

struct Simulation;

// Colour and points of each formation row, top row first.
struct RowKind {
  Rgba color;
  std::int32_t points;
};
inline constexpr std::array<RowKind, 5> kRowKinds{{
    {{108, 92, 231, 255}, 30},
    {{55, 138, 221, 255}, 20},
    {{55, 138, 221, 255}, 20},
    {{29, 158, 117, 255}, 10},
    {{29, 158, 117, 255}, 10},
}};

// Four 64-wide shields with five equal gaps across the field, their tops 180 above the bottom.
inline constexpr int kShieldCount = 4;
inline constexpr float kShieldWidth = 64;
inline constexpr float kShieldTopFromBottom = 180;

// The left edge of shield 0 to 3 as a new wave lays it out in a field `width` wide.
float shieldLeft(int shield, float width);

// Lays out the formation, the shields and the ship for the wave in `wave`; a pending random state
// takes over the generator first.
void startWave(Simulation& sim);

// A new game: 3 lives, no score, wave 1, no pending random state, then the first wave.
void startNewGame(Simulation& sim);

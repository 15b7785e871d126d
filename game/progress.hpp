#pragma once

#include <cstdint>

struct Simulation;

// How a game goes on: a lost ship returns or the game ends, a cleared formation leads to the next
// wave, and shots score.

// Countdown of a lost ship: it returns, or the game ends.
void updateRespawn(Simulation& sim, float dt);

// The formation is gone: next wave number, sound, burst, WaveClear.
void clearWave(Simulation& sim);

// Ends the game, raising bestScore.
void endGame(Simulation& sim);

// Adds non-negative points to the score; a very long game stops at the int32 maximum instead of wrapping.
void addPoints(Simulation& sim, std::int32_t points);

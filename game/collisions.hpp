#pragma once

#include <cstdint>
#include <string>

struct Simulation;

// Shows `text` as the event message for 2 seconds.
void setMessage(Simulation& sim, std::string text);

// Moves every shot and settles what it hits.
void updateShots(Simulation& sim, float dt);

// Drops the dead shots, keeping the order of the rest.
void removeDeadShots(Simulation& sim);

// Countdown of a lost ship: it returns, or the game ends.
void updateRespawn(Simulation& sim, float dt);

// The formation is gone: next wave number, sound, burst, WaveClear.
void clearWave(Simulation& sim);

// Ends the game, raising bestScore.
void endGame(Simulation& sim);

// Adds non-negative points to the score; a very long game stops at the int32 maximum instead of wrapping.
void addPoints(Simulation& sim, std::int32_t points);

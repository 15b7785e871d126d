#pragma once

#include <cstdint>
#include <string>

struct Game;

// Shows `text` as the event message for 2 seconds.
void setMessage(Game& game, std::string text);

// Moves every shot and settles what it hits.
void updateShots(Game& game, float dt);

// Drops the dead shots, keeping the order of the rest.
void removeDeadShots(Game& game);

// Countdown of a lost ship: it returns, or the game ends.
void updateRespawn(Game& game, float dt);

// The formation is gone: next wave number, sound, burst, WaveClear.
void clearWave(Game& game);

// Ends the game, raising bestScore.
void endGame(Game& game);

// Adds non-negative points to the score; a very long game stops at the int32 maximum instead of wrapping.
void addPoints(Game& game, std::int32_t points);

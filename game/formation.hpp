#pragma once

struct Game;

// One formation step (stepTimer has run out). Returns true when the step ended
// the game by reaching the bottom line; update then stops at once.
bool stepFormation(Game& game, float speedFactor);

// Appearance and flight of the mothership.
void updateMothership(Game& game, float dt);

// The lowest living enemy of a random column fires when the timer runs out.
void updateEnemyFire(Game& game, float dt, float speedFactor);

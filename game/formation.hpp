#pragma once

struct Simulation;

// Where the formation and the mothership may stand.
inline constexpr float kSideMargin = 10;           // an enemy is past it when x < 10 or x + 36 > W - 10
inline constexpr float kBottomLineFromBottom = 80; // an enemy box reaching H - 80 ends the game
inline constexpr float kMothershipExit = 80;       // the mothership leaves beyond x < -80 or x > W + 80

// One formation step (stepTimer has run out). Returns true when the step ended
// the game by reaching the bottom line; update then stops at once.
bool stepFormation(Simulation& sim, float speedFactor);

// Appearance and flight of the mothership.
void updateMothership(Simulation& sim, float dt);

// The lowest living enemy of a random column fires when the timer runs out.
void updateEnemyFire(Simulation& sim, float dt, float speedFactor);

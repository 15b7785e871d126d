#pragma once

struct Simulation;

// Advances the game by one frame of dt seconds (every state but WaveClear).
void update(Simulation& sim, float dt);

// 1 + 0.015 per enemy lost from the full formation of 55.
float speedFactor(int aliveEnemies);

int countAliveEnemies(const Simulation& sim);

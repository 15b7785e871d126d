#pragma once

// The busy frame the benchmarks measure, and a snapshot of the simulation's
// fields so that every measured frame starts from the same scene.

#include "game/simulation.hpp"

#include <vector>

// Full formation, four shields, the mothership crossing, 20 shots, three particle
// bursts, a message showing; the state is Playing. The field is the simulation's.
void setUpBusyScene(Simulation& sim);

// The fields update() may change, apart from the animation clock.
struct SceneSnapshot {
  std::vector<Enemy> enemies;
  std::vector<Shot> shots;
  std::vector<ShieldBlock> shields;
  std::vector<Particle> particles;
  sf::Vector2f playerPos;
  bool playerAlive = true;
  std::int32_t lives = 0, score = 0, bestScore = 0, wave = 0;
  float stepTimer = 0, fireCooldown = 0, enemyFireTimer = 0, mothershipTimer = 0, messageTimer = 0;
  bool mothershipActive = false;
  sf::Vector2f mothershipPos;
  float formationDir = 1;
  GameState state = GameState::Playing;
};

SceneSnapshot takeSnapshot(const Simulation& sim);
void restoreSnapshot(Simulation& sim, const SceneSnapshot& scene);

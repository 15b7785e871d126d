/*
 * Runs one frame of play: the ship or its respawn countdown, the shared timers, the formation, the
 * mothership, enemy fire and shots, with particles near the end. Outside Playing just the
 * animation clock, the message timer and the particles move on.
 */
#include "game/update.hpp"

#include "game/collisions.hpp"
#include "game/effects.hpp"
#include "game/formation.hpp"
#include "game/progress.hpp"
#include "game/ship.hpp"
#include "game/simulation.hpp"

#include <algorithm>

namespace {

void advanceTimers(Simulation& sim, float dt) {
  sim.stepTimer -= dt;
  sim.mothershipTimer -= dt;
  sim.mothershipFade = std::max(sim.mothershipFade - dt, 0.0f);
}

} // namespace

// With 15 enemies left 40 are lost, so the factor is 1 + 0.015 * 40 = 1.6 and a 0.8 second
// interval becomes 0.5.
float speedFactor(int aliveEnemies) { return 1.0f + 0.015f * static_cast<float>(kEnemyCount - aliveEnemies); }

int countAliveEnemies(const Simulation& sim) {
  return static_cast<int>(
      std::count_if(sim.enemies.begin(), sim.enemies.end(), [](const Enemy& e) { return e.alive; }));
}

void update(Simulation& sim, float dt) {
  sim.animTime += kAnimationRate * dt;
  sim.messageTimer = std::max(sim.messageTimer - dt, 0.0f);
  if (sim.state != GameState::Playing) {
    updateParticles(sim, dt);
    return;
  }
  if (sim.playerAlive) {
    updateShip(sim, dt);
  } else {
    updateRespawn(sim, dt);
  }
  advanceTimers(sim, dt);
  const int alive = countAliveEnemies(sim);
  const float speed = speedFactor(alive);
  if (sim.stepTimer <= 0 && stepFormation(sim, speed)) {
    return; // the formation reached the bottom line
  }
  updateMothership(sim, dt);
  updateEnemyFire(sim, dt, speed);
  updateShots(sim, dt);
  removeDeadShots(sim);
  // alive was counted before updateShots, so an enemy lost there doesn't clear the wave until a
  // later update.
  if (alive == 0) {
    clearWave(sim);
  }
  updateParticles(sim, dt);
  // A shot still in flight may have scored after the ship was lost this frame.
  if (sim.state == GameState::GameOver) {
    sim.bestScore = std::max(sim.bestScore, sim.score);
  }
}

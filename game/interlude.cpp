/*
 * Counts the wave-clear pause in waveClearTimer and zeroes it when the next wave is laid out,
 * because clearWave starts an interlude without resetting it.
 */
#include "game/interlude.hpp"

#include "game/effects.hpp"
#include "game/simulation.hpp"
#include "game/wave.hpp"

void beginNextWave(Simulation& sim) {
  sim.waveClearTimer = 0;
  startWave(sim);
  sim.state = sim.windowHasFocus ? GameState::Playing : GameState::Paused;
}

void stepInterlude(Simulation& sim, float dt) {
  sim.waveLaidOutThisFrame = false;
  sim.animTime += kAnimationRate * dt;
  updateParticles(sim, dt);
  sim.waveClearTimer += dt;
  if (sim.waveClearTimer > kInterludeSeconds) {
    beginNextWave(sim);
  }
}

/*
 * Builds one crowded frame on top of a new game, and copies the simulation's state out and back so
 * that a benchmark can set up once and restore before each measured frame. The snapshot owns
 * copies of the vectors, so updates to the simulation leave it untouched.
 */
#include "busy_scene.hpp"

#include "game/effects.hpp"
#include "game/wave.hpp"

void setUpBusyScene(Simulation& sim) {
  startNewGame(sim);
  sim.score = 1250;
  sim.bestScore = 4000;
  sim.mothershipActive = true;
  sim.mothershipPos = {420, 55};
  sim.mothershipPoints = 150;
  sim.stepTimer = 10; // the formation holds still: every frame shows the full scene
  sim.enemyFireTimer = 10;
  sim.fireCooldown = 10;
  // Ten shots rising, ten falling, in the open between the formation and the shields.
  const sf::Vector2f field = sim.field;
  for (int i = 0; i < 20; ++i) {
    const bool fromEnemy = i % 2 == 1;
    // x runs evenly from 80 (i = 0) to field.x - 80 (i = 19); y cycles through seven heights, 380
    // to 434.
    const sf::Vector2f pos{80 + (field.x - 160) * static_cast<float>(i) / 19,
                           380 + 9 * static_cast<float>(i % 7)};
    sim.shots.push_back(
        {pos, {0, fromEnemy ? 260.0f : -520.0f}, true, fromEnemy, fromEnemy ? kBlue : kAuroraGreen});
  }
  for (int burst = 0; burst < 3; ++burst) {
    // Takes enemies 12, 28 and 44, so the formation must hold at least 45.
    const Enemy& enemy = sim.enemies[static_cast<std::size_t>(12 + 16 * burst)];
    spawnBurst(sim, enemy.pos + sf::Vector2f(18, 12), enemy.color, 18);
  }
  sim.message = "Treff!";
  sim.messageTimer = 2;
}

SceneSnapshot takeSnapshot(const Simulation& sim) {
  // Filled by position, so the order must match SceneSnapshot's declaration: swapping two floats
  // such as stepTimer and fireCooldown would still compile.
  return {sim.enemies,        sim.shots,
          sim.shields,        sim.particles,
          sim.playerPos,      sim.playerAlive,
          sim.lives,          sim.score,
          sim.bestScore,      sim.wave,
          sim.stepTimer,      sim.fireCooldown,
          sim.enemyFireTimer, sim.mothershipTimer,
          sim.messageTimer,   sim.mothershipActive,
          sim.mothershipPos,  sim.formationDir,
          sim.state};
}

// A field added to the snapshot needs its line here too, or its changes carry over into the next
// frame. Only the message's timer is restored, not its text.
void restoreSnapshot(Simulation& sim, const SceneSnapshot& scene) {
  sim.enemies = scene.enemies;
  sim.shots = scene.shots;
  sim.shields = scene.shields;
  sim.particles = scene.particles;
  sim.playerPos = scene.playerPos;
  sim.playerAlive = scene.playerAlive;
  sim.lives = scene.lives;
  sim.score = scene.score;
  sim.bestScore = scene.bestScore;
  sim.wave = scene.wave;
  sim.stepTimer = scene.stepTimer;
  sim.fireCooldown = scene.fireCooldown;
  sim.enemyFireTimer = scene.enemyFireTimer;
  sim.mothershipTimer = scene.mothershipTimer;
  sim.messageTimer = scene.messageTimer;
  sim.mothershipActive = scene.mothershipActive;
  sim.mothershipPos = scene.mothershipPos;
  sim.formationDir = scene.formationDir;
  sim.state = scene.state;
}

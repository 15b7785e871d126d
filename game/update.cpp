#include "game/update.hpp"

#include "app/game.hpp"
#include "game/collisions.hpp"
#include "game/effects.hpp"
#include "game/formation.hpp"
#include "game/ship.hpp"

#include <algorithm>

namespace {

// Step 3: the main thread reads the outcome only after the flag has loaded true.
void checkSubmission(Game& game) {
  if (game.state == GameState::Submitting && game.submission->done.load()) {
    game.state = game.submission->outcome.ok ? GameState::SubmitResult : GameState::HighScoreTable;
  }
}

void advanceTimers(Game& game, float dt) {
  game.stepTimer -= dt;
  game.mothershipTimer -= dt;
  game.mothershipFade = std::max(game.mothershipFade - dt, 0.0f);
}

} // namespace

float speedFactor(int aliveEnemies) { return 1.0f + 0.015f * static_cast<float>(kEnemyCount - aliveEnemies); }

int countAliveEnemies(const Game& game) {
  return static_cast<int>(
      std::count_if(game.enemies.begin(), game.enemies.end(), [](const Enemy& e) { return e.alive; }));
}

void update(Game& game, float dt) {
  game.animTime += 0.4f * dt;
  game.messageTimer = std::max(game.messageTimer - dt, 0.0f);
  checkSubmission(game);
  if (game.state != GameState::Playing) {
    updateParticles(game, dt);
    return;
  }
  if (game.playerAlive) {
    updateShip(game, dt);
  } else {
    updateRespawn(game, dt);
  }
  advanceTimers(game, dt);
  const int alive = countAliveEnemies(game);
  const float speed = speedFactor(alive);
  if (game.stepTimer <= 0 && stepFormation(game, speed)) {
    return; // the formation reached the bottom line
  }
  updateMothership(game, dt);
  updateEnemyFire(game, dt, speed);
  updateShots(game, dt);
  removeDeadShots(game);
  if (alive == 0) {
    clearWave(game);
  }
  updateParticles(game, dt);
  // A shot still in flight may have scored after the ship was lost this frame.
  if (game.state == GameState::GameOver) {
    game.bestScore = std::max(game.bestScore, game.score);
  }
}

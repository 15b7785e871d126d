#include "busy_scene.hpp"

#include "game/effects.hpp"
#include "game/wave.hpp"

void setUpBusyScene(Game& game) {
  startNewGame(game);
  game.score = 1250;
  game.bestScore = 4000;
  game.mothershipActive = true;
  game.mothershipPos = {420, 55};
  game.mothershipPoints = 150;
  game.stepTimer = 10; // the formation holds still: every frame shows the full scene
  game.enemyFireTimer = 10;
  game.fireCooldown = 10;
  // Ten shots rising, ten falling, in the open between the formation and the shields.
  const sf::Vector2f field = fieldSize(game);
  for (int i = 0; i < 20; ++i) {
    const bool fromEnemy = i % 2 == 1;
    const sf::Vector2f pos{80 + (field.x - 160) * static_cast<float>(i) / 19,
                           380 + 9 * static_cast<float>(i % 7)};
    game.shots.push_back(
        {pos, {0, fromEnemy ? 260.0f : -520.0f}, true, fromEnemy, fromEnemy ? kBlue : kAuroraGreen});
  }
  for (int burst = 0; burst < 3; ++burst) {
    const Enemy& enemy = game.enemies[static_cast<std::size_t>(12 + 16 * burst)];
    spawnBurst(game, enemy.pos + sf::Vector2f(18, 12), enemy.color, 18);
  }
  game.message = "Treff!";
  game.messageTimer = 2;
}

SceneSnapshot takeSnapshot(const Game& game) {
  return {game.enemies,        game.shots,
          game.shields,        game.particles,
          game.playerPos,      game.playerAlive,
          game.lives,          game.score,
          game.bestScore,      game.wave,
          game.stepTimer,      game.fireCooldown,
          game.enemyFireTimer, game.mothershipTimer,
          game.messageTimer,   game.mothershipActive,
          game.mothershipPos,  game.formationDir,
          game.state};
}

void restoreSnapshot(Game& game, const SceneSnapshot& scene) {
  game.enemies = scene.enemies;
  game.shots = scene.shots;
  game.shields = scene.shields;
  game.particles = scene.particles;
  game.playerPos = scene.playerPos;
  game.playerAlive = scene.playerAlive;
  game.lives = scene.lives;
  game.score = scene.score;
  game.bestScore = scene.bestScore;
  game.wave = scene.wave;
  game.stepTimer = scene.stepTimer;
  game.fireCooldown = scene.fireCooldown;
  game.enemyFireTimer = scene.enemyFireTimer;
  game.mothershipTimer = scene.mothershipTimer;
  game.messageTimer = scene.messageTimer;
  game.mothershipActive = scene.mothershipActive;
  game.mothershipPos = scene.mothershipPos;
  game.formationDir = scene.formationDir;
  game.state = scene.state;
}

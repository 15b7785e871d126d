#include "game/collisions.hpp"

#include "app/game.hpp"
#include "audio/sounds.hpp"
#include "game/effects.hpp"
#include "game/random.hpp"
#include "game/ship.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

namespace {

constexpr float kMessageSeconds = 2.0f;
constexpr float kRespawnSeconds = 1.8f;

// Particles per burst.
constexpr int kBlockBurst = 4;
constexpr int kEnemyBurst = 18;
constexpr int kMothershipBurst = 30;
constexpr int kShipBurst = 35;
constexpr int kWaveBurst = 80;

constexpr std::array<std::string_view, 5> kExclamations{"Treff!", "Iskaldt!", "Knust!", "Perfekt!",
                                                        "Tindvoll!"};
constexpr std::string_view kShipHitText = "Kollisjonsvarsel!";
constexpr std::string_view kLastShipText = "Skipet synker...";
constexpr std::string_view kMothershipText = "MORSKIP! +";

sf::FloatRect shotBox(const Shot& shot) {
  return {shot.pos.x - kShotWidth / 2, shot.pos.y - kShotHeight / 2, kShotWidth, kShotHeight};
}
sf::FloatRect enemyBox(const Enemy& enemy) { return {enemy.pos.x, enemy.pos.y, kEnemyWidth, kEnemyHeight}; }
sf::FloatRect shipBox(const Game& game) {
  return {game.playerPos.x - kShipWidth / 2, game.playerPos.y - kShipHeight / 2, kShipWidth, kShipHeight};
}
sf::FloatRect mothershipBox(const Game& game) {
  return {game.mothershipPos.x - kMothershipWidth / 2, game.mothershipPos.y - kMothershipHeight / 2,
          kMothershipWidth, kMothershipHeight};
}

// The first living block in list order under the shot is destroyed; shields stop both sides' shots.
bool hitShield(Game& game, const sf::FloatRect& box) {
  for (ShieldBlock& block : game.shields) {
    if (block.alive && boxesCollide(block.rect, box)) {
      block.alive = false;
      const sf::Vector2f centre{block.rect.left + block.rect.width / 2,
                                block.rect.top + block.rect.height / 2};
      spawnBurst(game, centre, kAuroraGreen, kBlockBurst);
      return true;
    }
  }
  return false;
}

void hitShip(Game& game) {
  game.lives -= 1;
  game.playerAlive = false;
  game.respawnTimer = kRespawnSeconds;
  spawnBurst(game, game.playerPos, kAuroraGreen, kShipBurst);
  playSound(game, SoundId::PlayerHit);
  setMessage(game, std::string(game.lives > 0 ? kShipHitText : kLastShipText));
}

bool hitEnemy(Game& game, const sf::FloatRect& box) {
  for (Enemy& enemy : game.enemies) {
    if (enemy.alive && boxesCollide(enemyBox(enemy), box)) {
      enemy.alive = false;
      addPoints(game, enemy.points);
      spawnBurst(game, {enemy.pos.x + kEnemyWidth / 2, enemy.pos.y + kEnemyHeight / 2}, enemy.color,
                 kEnemyBurst);
      playSound(game, SoundId::EnemyHit);
      setMessage(game, std::string(kExclamations[static_cast<std::size_t>(drawRandom() % 5)]));
      return true;
    }
  }
  return false;
}

void hitMothership(Game& game) {
  game.mothershipActive = false;
  addPoints(game, game.mothershipPoints);
  spawnBurst(game, game.mothershipPos, kAmber, kMothershipBurst);
  playSound(game, SoundId::MothershipHit);
  game.mothershipFade = kWreckFadeSeconds;
  setMessage(game, std::string(kMothershipText) + std::to_string(game.mothershipPoints));
}

// What a living shot hits after it moved: a shield block first, then the ship (enemy shots)
// or one enemy and otherwise the mothership (the player's shots).
bool shotHits(Game& game, const Shot& shot) {
  const sf::FloatRect box = shotBox(shot);
  if (hitShield(game, box)) {
    return true;
  }
  if (shot.fromEnemy) {
    if (!game.playerAlive || !boxesCollide(box, shipBox(game))) {
      return false;
    }
    hitShip(game);
    return true;
  }
  if (hitEnemy(game, box)) {
    return true;
  }
  if (!game.mothershipActive || !boxesCollide(box, mothershipBox(game))) {
    return false;
  }
  hitMothership(game);
  return true;
}

} // namespace

void setMessage(Game& game, std::string text) {
  game.message = std::move(text);
  game.messageTimer = kMessageSeconds;
}

void updateShots(Game& game, float dt) {
  const float height = fieldSize(game).y;
  // Bursts append particles, never shots, so the references stay valid.
  for (Shot& shot : game.shots) {
    if (!shot.alive) {
      continue;
    }
    shot.pos += shot.vel * dt;
    if (shot.pos.y < 0 || shot.pos.y > height || shotHits(game, shot)) {
      shot.alive = false;
    }
  }
}

void removeDeadShots(Game& game) {
  std::erase_if(game.shots, [](const Shot& shot) { return !shot.alive; });
}

void updateRespawn(Game& game, float dt) {
  game.respawnTimer -= dt;
  if (game.respawnTimer > 0) {
    return;
  }
  if (game.lives > 0) {
    game.playerPos = shipHome(game);
    game.playerAlive = true;
  } else {
    endGame(game);
  }
}

void clearWave(Game& game) {
  const sf::Vector2f field = fieldSize(game);
  game.wave += 1;
  playSound(game, SoundId::Wave);
  spawnBurst(game, {field.x * 0.5f, field.y * 0.5f}, kAuroraGreen, kWaveBurst);
  game.state = GameState::WaveClear;
}

void endGame(Game& game) {
  game.bestScore = std::max(game.bestScore, game.score);
  game.state = GameState::GameOver;
}

void addPoints(Game& game, std::int32_t points) {
  constexpr std::int64_t kMaxScore = std::numeric_limits<std::int32_t>::max();
  const std::int64_t sum = std::int64_t{game.score} + points;
  game.score = static_cast<std::int32_t>(std::min(sum, kMaxScore));
}

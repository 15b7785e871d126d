#include "game/collisions.hpp"

#include "game/effects.hpp"
#include "game/progress.hpp"
#include "game/random.hpp"
#include "game/ship.hpp"
#include "game/simulation.hpp"
#include "game/sound_requests.hpp"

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

constexpr std::array<std::string_view, 5> kExclamations{"Treff!", "Iskaldt!", "Knust!", "Perfekt!",
                                                        "Tindvoll!"};
constexpr std::string_view kShipHitText = "Kollisjonsvarsel!";
constexpr std::string_view kLastShipText = "Skipet synker...";
constexpr std::string_view kMothershipText = "MORSKIP! +";

sf::FloatRect shotBox(const Shot& shot) {
  return {shot.pos.x - kShotWidth / 2, shot.pos.y - kShotHeight / 2, kShotWidth, kShotHeight};
}
sf::FloatRect enemyBox(const Enemy& enemy) { return {enemy.pos.x, enemy.pos.y, kEnemyWidth, kEnemyHeight}; }
sf::FloatRect shipBox(const Simulation& sim) {
  return {sim.playerPos.x - kShipWidth / 2, sim.playerPos.y - kShipHeight / 2, kShipWidth, kShipHeight};
}
sf::FloatRect mothershipBox(const Simulation& sim) {
  return {sim.mothershipPos.x - kMothershipWidth / 2, sim.mothershipPos.y - kMothershipHeight / 2,
          kMothershipWidth, kMothershipHeight};
}

// The first living block in list order under the shot is destroyed; shields stop both sides' shots.
// The rows the shield blocks take, from the top of the highest to the bottom of the lowest: a box
// outside them meets no block, and most shots are outside them most of the time.
struct ShieldRows {
  float top = 0;
  float bottom = 0;
};

ShieldRows shieldRowsOf(const Simulation& sim) {
  ShieldRows rows{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
  for (const ShieldBlock& block : sim.shields) {
    const float end = block.rect.top + block.rect.height; // as sf::Rect::intersects sums it
    rows.top = std::min({rows.top, block.rect.top, end});
    rows.bottom = std::max({rows.bottom, block.rect.top, end});
  }
  return rows;
}

bool outsideRows(const sf::FloatRect& box, const ShieldRows& rows) {
  const float end = box.top + box.height;
  return std::max(box.top, end) <= rows.top || std::min(box.top, end) >= rows.bottom;
}

bool hitShield(Simulation& sim, const sf::FloatRect& box, const ShieldRows& rows) {
  if (outsideRows(box, rows)) {
    return false;
  }
  for (ShieldBlock& block : sim.shields) {
    if (block.alive && boxesCollide(block.rect, box)) {
      block.alive = false;
      const sf::Vector2f centre{block.rect.left + block.rect.width / 2,
                                block.rect.top + block.rect.height / 2};
      spawnBurst(sim, centre, kAuroraGreen, kBlockBurst);
      return true;
    }
  }
  return false;
}

void hitShip(Simulation& sim) {
  sim.lives -= 1;
  sim.playerAlive = false;
  sim.respawnTimer = kRespawnSeconds;
  spawnBurst(sim, sim.playerPos, kAuroraGreen, kShipBurst);
  requestSound(sim.sounds, SoundId::PlayerHit);
  setMessage(sim, std::string(sim.lives > 0 ? kShipHitText : kLastShipText));
}

bool hitEnemy(Simulation& sim, const sf::FloatRect& box) {
  for (Enemy& enemy : sim.enemies) {
    if (enemy.alive && boxesCollide(enemyBox(enemy), box)) {
      enemy.alive = false;
      addPoints(sim, enemy.points);
      spawnBurst(sim, {enemy.pos.x + kEnemyWidth / 2, enemy.pos.y + kEnemyHeight / 2}, enemy.color,
                 kEnemyBurst);
      requestSound(sim.sounds, SoundId::EnemyHit);
      setMessage(sim, std::string(kExclamations[static_cast<std::size_t>(drawRandom(sim.random) % 5)]));
      return true;
    }
  }
  return false;
}

void hitMothership(Simulation& sim) {
  sim.mothershipActive = false;
  addPoints(sim, sim.mothershipPoints);
  spawnBurst(sim, sim.mothershipPos, kAmber, kMothershipBurst);
  requestSound(sim.sounds, SoundId::MothershipHit);
  sim.mothershipFade = kWreckFadeSeconds;
  setMessage(sim, std::string(kMothershipText) + std::to_string(sim.mothershipPoints));
}

// What a living shot hits after it moved: a shield block first, then the ship (enemy shots)
// or one enemy and otherwise the mothership (the player's shots).
bool shotHits(Simulation& sim, const Shot& shot, const ShieldRows& rows) {
  const sf::FloatRect box = shotBox(shot);
  if (hitShield(sim, box, rows)) {
    return true;
  }
  if (shot.fromEnemy) {
    if (!sim.playerAlive || !boxesCollide(box, shipBox(sim))) {
      return false;
    }
    hitShip(sim);
    return true;
  }
  if (hitEnemy(sim, box)) {
    return true;
  }
  if (!sim.mothershipActive || !boxesCollide(box, mothershipBox(sim))) {
    return false;
  }
  hitMothership(sim);
  return true;
}

} // namespace

void setMessage(Simulation& sim, std::string text) {
  sim.message = std::move(text);
  sim.messageTimer = kMessageSeconds;
}

void updateShots(Simulation& sim, float dt) {
  const float height = sim.field.y;
  // Blocks only go, never move or come: the rows found now hold every block the shots can meet.
  const ShieldRows rows = shieldRowsOf(sim);
  // Bursts append particles, never shots, so the references stay valid.
  for (Shot& shot : sim.shots) {
    if (!shot.alive) {
      continue;
    }
    shot.pos += shot.vel * dt;
    if (shot.pos.y < 0 || shot.pos.y > height || shotHits(sim, shot, rows)) {
      shot.alive = false;
    }
  }
}

void removeDeadShots(Simulation& sim) {
  std::erase_if(sim.shots, [](const Shot& shot) { return !shot.alive; });
}

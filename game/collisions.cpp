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

// The extent of a box along one axis, as sf::Rect::intersects computes it: two boxes meet only
// where their extents overlap on both axes, so a test of one axis alone rules boxes out exactly.
struct Span {
  float low = 0;
  float high = 0;
};

Span spanOf(float start, float length) {
  const float end = start + length;
  return {std::min(start, end), std::max(start, end)};
}

bool spansOverlap(const Span& a, const Span& b) { return std::max(a.low, b.low) < std::min(a.high, b.high); }

// The rows the shield blocks take, from the top of the highest to the bottom of the lowest: a box
// outside them meets no block, and most shots are outside them most of the time. Every frame reads
// every block, so four running bounds are kept instead of one: each min and max then waits on the
// one four blocks back, not the one before (the bounds are the same in any order).
void widen(Span& rows, const sf::FloatRect& rect) {
  const Span block = spanOf(rect.top, rect.height);
  rows = {std::min(rows.low, block.low), std::max(rows.high, block.high)};
}

Span shieldRowsOf(const Simulation& sim) {
  constexpr Span kNone{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
  std::array<Span, 4> lanes{kNone, kNone, kNone, kNone};
  const std::size_t count = sim.shields.size();
  std::size_t i = 0;
  for (; i + lanes.size() <= count; i += lanes.size()) {
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
      widen(lanes[lane], sim.shields[i + lane].rect);
    }
  }
  for (; i < count; ++i) {
    widen(lanes[0], sim.shields[i].rect);
  }
  for (const Span& lane : lanes) {
    lanes[0] = {std::min(lanes[0].low, lane.low), std::max(lanes[0].high, lane.high)};
  }
  return lanes[0];
}

// The first living block in list order under the shot is destroyed; shields stop both sides' shots.
bool hitShield(Simulation& sim, const sf::FloatRect& box, const Span& rows) {
  if (!spansOverlap(spanOf(box.top, box.height), rows)) {
    return false;
  }
  const Span across = spanOf(box.left, box.width);
  for (ShieldBlock& block : sim.shields) {
    if (!(block.alive & spansOverlap(spanOf(block.rect.left, block.rect.width), across))) {
      continue;
    }
    if (boxesCollide(block.rect, box)) {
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
  // Most enemies are beside the shot: the sideways test alone, exactly the box test's, rules them out.
  const Span across = spanOf(box.left, box.width);
  for (Enemy& enemy : sim.enemies) {
    // One branch, rarely taken: which enemies are dead follows no pattern a branch could learn.
    if (!(enemy.alive & spansOverlap(spanOf(enemy.pos.x, kEnemyWidth), across))) {
      continue;
    }
    if (boxesCollide(enemyBox(enemy), box)) {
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
bool shotHits(Simulation& sim, const Shot& shot, const Span& rows) {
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
  const Span rows = shieldRowsOf(sim);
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

#include "game/carry.hpp"

#include "game/formation.hpp"
#include "game/ship.hpp"
#include "game/simulation.hpp"
#include "game/wave.hpp"

#include <algorithm>
#include <limits>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool onField(sf::Vector2f pos, sf::Vector2f field) {
  return pos.x >= 0 && pos.x <= field.x && pos.y >= 0 && pos.y <= field.y;
}

// How far the living enemies spanning [left, right] must move sideways to stand inside the margins;
// a formation too wide for the field is centred.
float intoMargins(float left, float right, float width) {
  const float low = kSideMargin;
  const float high = width - kSideMargin;
  if (right - left > high - low) {
    return (low + high - left - right) * 0.5f;
  }
  return std::max(low - left, 0.0f) + std::min(high - right, 0.0f);
}

void carryFormation(Simulation& sim, sf::Vector2f by, sf::Vector2f to) {
  float left = kInfinity;
  float right = -kInfinity;
  float lowest = -kInfinity;
  for (const Enemy& enemy : sim.enemies) {
    if (enemy.alive) {
      left = std::min(left, enemy.pos.x + by.x);
      right = std::max(right, enemy.pos.x + by.x + kEnemyWidth);
      lowest = std::max(lowest, enemy.pos.y + by.y);
    }
  }
  sf::Vector2f shift = by;
  if (left <= right) {
    shift.x += intoMargins(left, right, to.x);
    // Keeping the distance to the bottom line could leave the whole formation above a much lower
    // field, out of sight and out of reach; its lowest row then comes down to the top edge.
    shift.y -= std::min(lowest, 0.0f);
  }
  for (Enemy& enemy : sim.enemies) {
    enemy.pos += shift;
  }
}

// Shield s is the s-th quarter of the list, as startWave lays them out.
void spreadShields(Simulation& sim, float by, float to) {
  const std::size_t perShield = sim.shields.size() / kShieldCount;
  for (std::size_t s = 0; s < static_cast<std::size_t>(kShieldCount); ++s) {
    const auto first = sim.shields.begin() + static_cast<std::ptrdiff_t>(s * perShield);
    const auto last = first + static_cast<std::ptrdiff_t>(perShield);
    float left = kInfinity;
    std::for_each(first, last, [&left](const ShieldBlock& b) { left = std::min(left, b.rect.left); });
    const float dx = shieldLeft(static_cast<int>(s), to) - left;
    std::for_each(first, last, [dx, by](ShieldBlock& b) {
      b.rect.left += dx;
      b.rect.top += by;
    });
  }
}

// The shields move with the field; where they would no longer fit across it (a much narrower
// field), they are spread as a new wave would spread them. Destroyed blocks keep their places.
void carryShields(Simulation& sim, sf::Vector2f by, sf::Vector2f to) {
  float left = kInfinity;
  float right = -kInfinity;
  for (const ShieldBlock& block : sim.shields) {
    left = std::min(left, block.rect.left + by.x);
    right = std::max(right, block.rect.left + block.rect.width + by.x);
  }
  if ((left >= 0 && right <= to.x) || sim.shields.size() % kShieldCount != 0) {
    for (ShieldBlock& block : sim.shields) {
      block.rect.left += by.x;
      block.rect.top += by.y;
    }
    return;
  }
  spreadShields(sim, by.y, to.x);
}

void carryShip(Simulation& sim, sf::Vector2f by, sf::Vector2f to) {
  const float x = std::max(std::min(sim.playerPos.x + by.x, to.x - kShipMargin), kShipMargin);
  sim.playerPos = {x, to.y - kShipLineFromBottom};
}

// The mothership keeps its line at the top; it leaves if it is now beyond its exit.
void carryMothership(Simulation& sim, float by, float to) {
  sim.mothershipPos.x += by;
  if (sim.mothershipPos.x < -kMothershipExit || sim.mothershipPos.x > to + kMothershipExit) {
    sim.mothershipActive = false;
  }
}

void carryShots(Simulation& sim, sf::Vector2f by, sf::Vector2f to) {
  for (Shot& shot : sim.shots) {
    shot.pos += by;
  }
  std::erase_if(sim.shots, [to](const Shot& shot) { return !shot.alive || !onField(shot.pos, to); });
}

void carryParticles(Simulation& sim, sf::Vector2f by, sf::Vector2f to) {
  for (Particle& particle : sim.particles) {
    particle.pos += by;
  }
  std::erase_if(sim.particles, [to](const Particle& particle) { return !onField(particle.pos, to); });
}

// The states whose playfield is a game in progress, shown or about to go on.
bool gameInProgress(GameState state) {
  return state == GameState::Playing || state == GameState::Paused || state == GameState::GameOver ||
         state == GameState::WaveClear;
}

} // namespace

void carryField(Simulation& sim, sf::Vector2f from, sf::Vector2f to) {
  // Anchored at the bottom centre: the ground, the shields and the bottom line keep their distances.
  const sf::Vector2f by{(to.x - from.x) * 0.5f, to.y - from.y};
  carryFormation(sim, by, to);
  carryShields(sim, by, to);
  carryShip(sim, by, to);
  carryMothership(sim, by.x, to.x);
  carryShots(sim, by, to);
  carryParticles(sim, by, to);
}

void resizeField(Simulation& sim, sf::Vector2f to) {
  const sf::Vector2f from = sim.field;
  sim.field = to;
  if (gameInProgress(sim.state) && to != from) {
    carryField(sim, from, to);
  }
}

#include "game/formation.hpp"

#include "game/progress.hpp"
#include "game/random.hpp"
#include "game/simulation.hpp"
#include "game/sound_requests.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// March.
constexpr float kStride = 10; // sideways per step
constexpr float kDrop = 18;   // down per drop

// Mothership.
constexpr float kMothershipEntry = 60;  // this far beyond a side edge
constexpr float kMothershipSpeed = 160; // pixels per second
constexpr std::int32_t kMothershipPointsStep = 50;
constexpr float kMinMothershipDelay = 18;
constexpr float kMothershipDelayRange = 10;

// Enemy fire.
constexpr float kEnemyShotSpeed = 286;

void dropAndReverse(Simulation& sim) {
  for (Enemy& enemy : sim.enemies) {
    if (enemy.alive) {
      enemy.pos.y += kDrop;
    }
  }
  sim.formationDir = -sim.formationDir;
  sim.dropPending = false;
}

// Every living enemy moves, even after one has been found past a margin.
void stepSideways(Simulation& sim, float width) {
  bool pastMargin = false;
  for (Enemy& enemy : sim.enemies) {
    if (enemy.alive) {
      enemy.pos.x += kStride * sim.formationDir;
      pastMargin = pastMargin || enemy.pos.x < kSideMargin || enemy.pos.x + kEnemyWidth > width - kSideMargin;
    }
  }
  if (pastMargin) {
    sim.dropPending = true;
  }
}

bool reachedBottomLine(const Simulation& sim, float height) {
  for (const Enemy& enemy : sim.enemies) {
    if (enemy.alive && enemy.pos.y + kEnemyHeight >= height - kBottomLineFromBottom) {
      return true;
    }
  }
  return false;
}

void advancePoses(Simulation& sim) {
  for (Enemy& enemy : sim.enemies) {
    enemy.animFrame = std::fmod(enemy.animFrame + 1.0f, 2.0f);
  }
}

void launchMothership(Simulation& sim) {
  sim.mothershipActive = true;
  sim.mothershipDir = drawRandom(sim.random) % 2 == 1 ? 1.0f : -1.0f;
  const float entryX = sim.mothershipDir > 0 ? -kMothershipEntry : sim.field.x + kMothershipEntry;
  sim.mothershipPos = {entryX, kMothershipY};
  sim.mothershipPoints = kMothershipPointsStep * (1 + drawRandom(sim.random) % 4);
  sim.mothershipTimer = kMinMothershipDelay + kMothershipDelayRange * drawUnit(sim.random);
  requestSound(sim.sounds, SoundId::MothershipAppear);
}

// The lowest living enemy of a column, tested from the bottom row up (indexes 44 + c down to c).
std::optional<std::size_t> lowestAlive(const Simulation& sim, int column) {
  for (int row = kRows - 1; row >= 0; --row) {
    const auto index = static_cast<std::size_t>(row * kColumns + column);
    if (index < sim.enemies.size() && sim.enemies[index].alive) {
      return index;
    }
  }
  return std::nullopt;
}

void fireFrom(Simulation& sim, const Enemy& shooter) {
  const sf::Vector2f muzzle{shooter.pos.x + kEnemyWidth / 2, shooter.pos.y + kEnemyHeight};
  sim.shots.push_back(Shot{muzzle, {0, kEnemyShotSpeed}, true, true, shooter.color});
}

} // namespace

bool stepFormation(Simulation& sim, float speedFactor) {
  // The overshoot is dropped: the next step is a whole interval away.
  sim.stepTimer = sim.stepInterval / speedFactor;
  if (sim.dropPending) {
    dropAndReverse(sim);
  } else {
    const sf::Vector2f field = sim.field;
    stepSideways(sim, field.x);
    // Only a sideways step can end the game, never the drop itself.
    if (reachedBottomLine(sim, field.y)) {
      endGame(sim);
      return true;
    }
  }
  advancePoses(sim);
  return false;
}

void updateMothership(Simulation& sim, float dt) {
  if (!sim.mothershipActive && sim.mothershipTimer <= 0) {
    launchMothership(sim);
  }
  if (!sim.mothershipActive) {
    return;
  }
  sim.mothershipPos.x += sim.mothershipDir * kMothershipSpeed * dt;
  if (sim.mothershipPos.x < -kMothershipExit || sim.mothershipPos.x > sim.field.x + kMothershipExit) {
    sim.mothershipActive = false;
  }
}

void updateEnemyFire(Simulation& sim, float dt, float speedFactor) {
  sim.enemyFireTimer -= dt;
  if (sim.enemyFireTimer > 0) {
    return;
  }
  sim.enemyFireTimer = sim.enemyFireInterval / speedFactor;
  // Candidates in column order; a column with no living enemy adds none.
  std::array<std::size_t, kColumns> candidates{};
  std::size_t count = 0;
  for (int column = 0; column < kColumns; ++column) {
    if (const auto index = lowestAlive(sim, column)) {
      candidates[count++] = *index;
    }
  }
  if (count > 0) {
    fireFrom(sim, sim.enemies[candidates[static_cast<std::size_t>(drawRandom(sim.random)) % count]]);
  }
}

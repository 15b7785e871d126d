#include "game/formation.hpp"

#include "app/game.hpp"
#include "audio/sounds.hpp"
#include "game/collisions.hpp"
#include "game/random.hpp"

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

void dropAndReverse(Game& game) {
  for (Enemy& enemy : game.enemies) {
    if (enemy.alive) {
      enemy.pos.y += kDrop;
    }
  }
  game.formationDir = -game.formationDir;
  game.dropPending = false;
}

// Every living enemy moves, even after one has been found past a margin.
void stepSideways(Game& game, float width) {
  bool pastMargin = false;
  for (Enemy& enemy : game.enemies) {
    if (enemy.alive) {
      enemy.pos.x += kStride * game.formationDir;
      pastMargin = pastMargin || enemy.pos.x < kSideMargin || enemy.pos.x + kEnemyWidth > width - kSideMargin;
    }
  }
  if (pastMargin) {
    game.dropPending = true;
  }
}

bool reachedBottomLine(const Game& game, float height) {
  for (const Enemy& enemy : game.enemies) {
    if (enemy.alive && enemy.pos.y + kEnemyHeight >= height - kBottomLineFromBottom) {
      return true;
    }
  }
  return false;
}

void advancePoses(Game& game) {
  for (Enemy& enemy : game.enemies) {
    enemy.animFrame = std::fmod(enemy.animFrame + 1.0f, 2.0f);
  }
}

void launchMothership(Game& game) {
  game.mothershipActive = true;
  game.mothershipDir = drawRandom() % 2 == 1 ? 1.0f : -1.0f;
  const float entryX = game.mothershipDir > 0 ? -kMothershipEntry : fieldSize(game).x + kMothershipEntry;
  game.mothershipPos = {entryX, kMothershipY};
  game.mothershipPoints = kMothershipPointsStep * (1 + drawRandom() % 4);
  game.mothershipTimer = kMinMothershipDelay + kMothershipDelayRange * drawUnit();
  playSound(game, SoundId::MothershipAppear);
}

// The lowest living enemy of a column, tested from the bottom row up (indexes 44 + c down to c).
std::optional<std::size_t> lowestAlive(const Game& game, int column) {
  for (int row = kRows - 1; row >= 0; --row) {
    const auto index = static_cast<std::size_t>(row * kColumns + column);
    if (index < game.enemies.size() && game.enemies[index].alive) {
      return index;
    }
  }
  return std::nullopt;
}

void fireFrom(Game& game, const Enemy& shooter) {
  const sf::Vector2f muzzle{shooter.pos.x + kEnemyWidth / 2, shooter.pos.y + kEnemyHeight};
  game.shots.push_back(Shot{muzzle, {0, kEnemyShotSpeed}, true, true, shooter.color});
}

} // namespace

bool stepFormation(Game& game, float speedFactor) {
  // The overshoot is dropped: the next step is a whole interval away.
  game.stepTimer = game.stepInterval / speedFactor;
  if (game.dropPending) {
    dropAndReverse(game);
  } else {
    const sf::Vector2f field = fieldSize(game);
    stepSideways(game, field.x);
    // Only a sideways step can end the game, never the drop itself.
    if (reachedBottomLine(game, field.y)) {
      endGame(game);
      return true;
    }
  }
  advancePoses(game);
  return false;
}

void updateMothership(Game& game, float dt) {
  if (!game.mothershipActive && game.mothershipTimer <= 0) {
    launchMothership(game);
  }
  if (!game.mothershipActive) {
    return;
  }
  game.mothershipPos.x += game.mothershipDir * kMothershipSpeed * dt;
  if (game.mothershipPos.x < -kMothershipExit || game.mothershipPos.x > fieldSize(game).x + kMothershipExit) {
    game.mothershipActive = false;
  }
}

void updateEnemyFire(Game& game, float dt, float speedFactor) {
  game.enemyFireTimer -= dt;
  if (game.enemyFireTimer > 0) {
    return;
  }
  game.enemyFireTimer = game.enemyFireInterval / speedFactor;
  // Candidates in column order; a column with no living enemy adds none.
  std::array<std::size_t, kColumns> candidates{};
  std::size_t count = 0;
  for (int column = 0; column < kColumns; ++column) {
    if (const auto index = lowestAlive(game, column)) {
      candidates[count++] = *index;
    }
  }
  if (count > 0) {
    fireFrom(game, game.enemies[candidates[static_cast<std::size_t>(drawRandom()) % count]]);
  }
}

#include "game/carry.hpp"

#include "game/effects.hpp"
#include "game/formation.hpp"
#include "game/ship.hpp"
#include "game/update.hpp"
#include "game/wave.hpp"
#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float kDt = 1.0f / 60;

// The field's size changes as a display mode change would change it.
void changeField(Simulation& game, sf::Vector2u to) {
  const sf::Vector2f from = game.field;
  game.field = fieldOf(to);
  carryField(game, from, game.field);
}

struct Span {
  float left = std::numeric_limits<float>::max();
  float right = std::numeric_limits<float>::lowest();
  float bottom = std::numeric_limits<float>::lowest(); // of the lowest box
};

Span livingSpan(const Simulation& game) {
  Span span;
  for (const Enemy& enemy : game.enemies) {
    if (enemy.alive) {
      span.left = std::min(span.left, enemy.pos.x);
      span.right = std::max(span.right, enemy.pos.x + kEnemyWidth);
      span.bottom = std::max(span.bottom, enemy.pos.y + kEnemyHeight);
    }
  }
  return span;
}

void moveFormation(Simulation& game, sf::Vector2f by) {
  for (Enemy& enemy : game.enemies) {
    enemy.pos += by;
  }
}

// Points of a wave, arranged in the field the game starts in.
struct Scenario {
  const char* name;
  void (*arrange)(Simulation& game);
};

void atLeftMargin(Simulation& game) {
  moveFormation(game, {kSideMargin - livingSpan(game).left, 0});
  game.formationDir = -1;
  game.playerPos.x = kShipMargin;
}

void atRightMargin(Simulation& game) {
  moveFormation(game, {game.field.x - kSideMargin - livingSpan(game).right, 0});
  game.playerPos.x = game.field.x - kShipMargin;
}

// A sideways step has just carried it one stride past the margin: the next step drops it.
void pastRightMargin(Simulation& game) {
  moveFormation(game, {game.field.x - livingSpan(game).right, 0});
  game.dropPending = true;
}

// Its lowest box ends 10 pixels above the bottom line.
void low(Simulation& game) {
  moveFormation(game, {0, game.field.y - kBottomLineFromBottom - 10 - livingSpan(game).bottom});
}

// One column left, at the left margin and low, with a wounded shield.
void thinnedLowAtLeft(Simulation& game) {
  for (std::size_t i = 0; i < game.enemies.size(); ++i) {
    game.enemies[i].alive = i % kColumns == 0;
  }
  for (std::size_t i = 0; i < game.shields.size(); i += 3) {
    game.shields[i].alive = false;
  }
  atLeftMargin(game);
  low(game);
}

// Something of everything in flight, the formation in the middle.
void busy(Simulation& game) {
  fireShot(game);
  game.shots.push_back(Shot{{300, 500}, {0, 286}, true, true, kBlue});
  spawnBurst(game, {400, 300}, kAmber, 20);
  game.mothershipActive = true;
  game.mothershipPos = {game.field.x * 0.5f, 55};
}

const Scenario kScenarios[] = {
    {"a new wave, high up", [](Simulation&) {}},
    {"at the left margin", atLeftMargin},
    {"at the right margin", atRightMargin},
    {"one stride past the right margin", pastRightMargin},
    {"low above the bottom line", low},
    {"at the right margin and low",
     [](Simulation& game) {
       atRightMargin(game);
       low(game);
     }},
    {"one column left, low at the left margin", thinnedLowAtLeft},
    {"shots, sparks and the mothership in flight", busy},
};

struct FieldPair {
  sf::Vector2u a; // the game starts here, goes to b and comes back
  sf::Vector2u b;
};

const FieldPair kFieldPairs[] = {
    {{1280, 960}, {1920, 1200}},
    {{1920, 1200}, {1280, 960}},
    {{1280, 960}, {1280, 1024}},
    {{1920, 1080}, {1280, 960}},
};

std::unique_ptr<Simulation> startGame(sf::Vector2u field, const Scenario& scenario) {
  auto game = makeTestSim(77);
  game->field = fieldOf(field);
  startNewGame(*game);
  scenario.arrange(*game);
  return game;
}

void expectNear(sf::Vector2f a, sf::Vector2f b) {
  EXPECT_NEAR(a.x, b.x, 1e-3);
  EXPECT_NEAR(a.y, b.y, 1e-3);
}

// What must hold after any carry: everything where play can go on.
void expectPlayable(const Simulation& game, const Simulation& before) {
  const sf::Vector2f field = game.field;
  const sf::Vector2f old = before.field;
  EXPECT_EQ(game.playerPos.y, field.y - kShipLineFromBottom);
  EXPECT_GE(game.playerPos.x, kShipMargin);
  EXPECT_LE(game.playerPos.x, field.x - kShipMargin);
  const Span span = livingSpan(game);
  EXPECT_GE(span.left, kSideMargin);
  EXPECT_LE(span.right, field.x - kSideMargin);
  // No mode change brings a loss nearer.
  EXPECT_EQ(field.y - span.bottom, old.y - livingSpan(before).bottom);
  for (const Shot& shot : game.shots) {
    EXPECT_TRUE(shot.pos.x >= 0 && shot.pos.x <= field.x && shot.pos.y >= 0 && shot.pos.y <= field.y);
  }
  for (const Particle& particle : game.particles) {
    EXPECT_TRUE(particle.pos.x >= 0 && particle.pos.x <= field.x && particle.pos.y >= 0 &&
                particle.pos.y <= field.y);
  }
  if (game.mothershipActive) {
    EXPECT_EQ(game.mothershipPos.y, before.mothershipPos.y);
  }
}

// The formation keeps its spacing, the shields their line, order and damage; nothing else changes.
void expectSameGame(const Simulation& game, const Simulation& before) {
  ASSERT_EQ(game.enemies.size(), before.enemies.size());
  const sf::Vector2f shift = game.enemies[0].pos - before.enemies[0].pos;
  for (std::size_t i = 0; i < game.enemies.size(); ++i) {
    expectNear(game.enemies[i].pos - before.enemies[i].pos, shift);
    EXPECT_EQ(game.enemies[i].alive, before.enemies[i].alive);
  }
  ASSERT_EQ(game.shields.size(), before.shields.size());
  const float lineShift = game.field.y - before.field.y;
  for (std::size_t i = 0; i < game.shields.size(); ++i) {
    EXPECT_NEAR(game.shields[i].rect.top, before.shields[i].rect.top + lineShift, 1e-3);
    EXPECT_EQ(game.shields[i].alive, before.shields[i].alive);
    EXPECT_TRUE(i == 0 || game.shields[i].rect.left > game.shields[i - 1].rect.left ||
                game.shields[i].rect.top > game.shields[i - 1].rect.top);
  }
  EXPECT_EQ(game.formationDir, before.formationDir);
  EXPECT_EQ(game.dropPending, before.dropPending);
  EXPECT_EQ(game.state, before.state);
  EXPECT_EQ(game.score, before.score);
  EXPECT_EQ(game.lives, before.lives);
  EXPECT_EQ(game.wave, before.wave);
  EXPECT_EQ(game.stepTimer, before.stepTimer);
  EXPECT_EQ(game.enemyFireTimer, before.enemyFireTimer);
  EXPECT_EQ(game.mothershipTimer, before.mothershipTimer);
  EXPECT_EQ(game.fireCooldown, before.fireCooldown);
  EXPECT_EQ(game.playerAlive, before.playerAlive);
}

// An enemy shot falling at the ship from below the shields hits it.
bool enemyShotHitsShip(Simulation& game) {
  const std::int32_t lives = game.lives;
  game.steering = {};
  game.shots.push_back(Shot{{game.playerPos.x, game.playerPos.y - 50}, {0, 286}, true, true, kBlue});
  for (int frame = 0; frame < 30 && game.lives == lives; ++frame) {
    update(game, kDt);
  }
  return game.lives == lives - 1;
}

// The ship steers under the nearest living column and keeps firing; true once a shot scores.
bool ownShotReachesAnEnemy(Simulation& game) {
  const std::int32_t score = game.score;
  for (int frame = 0; frame < 60 * 30 && game.score == score; ++frame) {
    float target = game.playerPos.x;
    float distance = std::numeric_limits<float>::max();
    for (const Enemy& enemy : game.enemies) {
      const float x = enemy.pos.x + kEnemyWidth / 2;
      if (enemy.alive && std::abs(x - game.playerPos.x) < distance) {
        distance = std::abs(x - game.playerPos.x);
        target = x;
      }
    }
    game.steering = {target<game.playerPos.x - 3, target> game.playerPos.x + 3};
    fireShot(game);
    update(game, kDt);
    if (game.state != GameState::Playing) {
      return false;
    }
  }
  return game.score > score;
}

// Scoring first, as a hit ship stays down for 1.8 s, long enough for a low formation to land. Enemy
// fire may find the ship meanwhile; if it has not, a shot falls onto it.
void expectPlayGoesOn(Simulation& game) {
  game.state = GameState::Playing;
  game.lives = 1000; // enemy fire must not end the game first
  EXPECT_TRUE(ownShotReachesAnEnemy(game)) << "the ship's shots reach no enemy";
  EXPECT_TRUE(game.lives < 1000 || enemyShotHitsShip(game)) << "the ship is out of the enemy's reach";
}

TEST(CarryField, AModeChangeMidWaveKeepsThePlayfieldPlayable) {
  for (const FieldPair& pair : kFieldPairs) {
    for (const Scenario& scenario : kScenarios) {
      SCOPED_TRACE(testing::Message() << scenario.name << ", " << pair.a.x << "x" << pair.a.y << " to "
                                      << pair.b.x << "x" << pair.b.y);
      const auto before = startGame(pair.a, scenario);
      auto game = startGame(pair.a, scenario);
      changeField(*game, pair.b);
      expectPlayable(*game, *before);
      expectSameGame(*game, *before);
      expectPlayGoesOn(*game);
    }
  }
}

TEST(CarryField, ARoundTripLeavesAGameThatPlaysOn) {
  for (const FieldPair& pair : kFieldPairs) {
    for (const Scenario& scenario : kScenarios) {
      SCOPED_TRACE(testing::Message() << scenario.name << ", " << pair.a.x << "x" << pair.a.y
                                      << " and back by " << pair.b.x << "x" << pair.b.y);
      const auto before = startGame(pair.a, scenario);
      auto game = startGame(pair.a, scenario);
      changeField(*game, pair.b);
      changeField(*game, pair.a);
      expectPlayable(*game, *before);
      expectSameGame(*game, *before);
      expectPlayGoesOn(*game);
    }
  }
}

// With nothing pushed back inside a margin, there and back puts every object where it was.
TEST(CarryField, ARoundTripWithinTheMarginsPutsEverythingBack) {
  auto game = startGame({1280, 960}, kScenarios[0]);
  busy(*game);
  const auto before = startGame({1280, 960}, kScenarios[0]);
  busy(*before);
  changeField(*game, {1920, 1200});
  changeField(*game, {1280, 960});
  for (std::size_t i = 0; i < game->enemies.size(); ++i) {
    expectNear(game->enemies[i].pos, before->enemies[i].pos);
  }
  for (std::size_t i = 0; i < game->shields.size(); ++i) {
    expectNear({game->shields[i].rect.left, game->shields[i].rect.top},
               {before->shields[i].rect.left, before->shields[i].rect.top});
  }
  ASSERT_EQ(game->shots.size(), before->shots.size());
  for (std::size_t i = 0; i < game->shots.size(); ++i) {
    expectNear(game->shots[i].pos, before->shots[i].pos);
  }
  EXPECT_EQ(game->particles.size(), before->particles.size());
  expectNear(game->playerPos, before->playerPos);
  expectNear(game->mothershipPos, before->mothershipPos);
  EXPECT_TRUE(game->mothershipActive);
}

TEST(CarryField, WhatEndsUpOffTheFieldIsDropped) {
  auto game = startGame({1920, 1200}, kScenarios[0]);
  game->shots = {Shot{{100, 600}, {0, -520}, true, false, kAuroraGreen},
                 Shot{{960, 600}, {0, -520}, true, false, kAuroraGreen},
                 Shot{{960, 100}, {0, 286}, true, true, kBlue}};
  spawnBurst(*game, {50, 1100}, kAmber, 10);  // to the left of the narrower field after the move
  spawnBurst(*game, {960, 1100}, kAmber, 10); // stays
  game->mothershipActive = true;
  game->mothershipPos = {1700, 55}; // beyond the narrower field's exit
  changeField(*game, {1280, 960});
  ASSERT_EQ(game->shots.size(), 1u);
  EXPECT_EQ(game->shots[0].pos, sf::Vector2f(640, 360));
  EXPECT_EQ(game->particles.size(), 10u);
  EXPECT_FALSE(game->mothershipActive);
}

// A field much smaller than the one the wave was laid out in: a distance kept from the bottom line
// would leave the whole formation above the top edge, and the shields would not fit side by side.
TEST(CarryField, AMuchSmallerFieldKeepsTheFormationAndTheShieldsOnIt) {
  auto game = startGame({3840, 2160}, kScenarios[0]);
  for (std::size_t i = 0; i < game->shields.size(); i += 5) {
    game->shields[i].alive = false;
  }
  const auto before = startGame({3840, 2160}, kScenarios[0]);
  changeField(*game, {1280, 960});
  const Span span = livingSpan(*game);
  EXPECT_EQ(span.bottom, kEnemyHeight) << "the lowest row stands at the top edge";
  EXPECT_GE(span.left, kSideMargin);
  EXPECT_LE(span.right, 1280 - kSideMargin);
  // The shields stand as a new wave in this field would have them, with their damage.
  for (std::size_t i = 0; i < game->shields.size(); ++i) {
    const std::size_t shield = i / (game->shields.size() / kShieldCount);
    const float offset = before->shields[i].rect.left - shieldLeft(static_cast<int>(shield), 3840);
    EXPECT_NEAR(game->shields[i].rect.left, shieldLeft(static_cast<int>(shield), 1280) + offset, 1e-3);
    EXPECT_EQ(game->shields[i].rect.top, before->shields[i].rect.top - 1200);
    EXPECT_EQ(game->shields[i].alive, i % 5 != 0);
  }
  expectPlayGoesOn(*game);
}

} // namespace

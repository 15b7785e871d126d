/*
 * Tests how the enemy formation marches, turns, shoots and ends the game, and how the mothership
 * crosses the field. Each test starts from a fresh wave of 5 rows by 11 columns that is kept idle,
 * arms the part it needs, and calls either update or a single step function. Enemies are stored
 * row by row, so index = row * 11 + column, and dead ones keep their slot. Where a result is
 * random, a second generator with the same seed predicts it.
 */
#include "game/formation.hpp"

#include "game/random.hpp"
#include "game/update.hpp"
#include "game/wave.hpp"
#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// A wave in progress where nothing happens until a test arms it.
std::unique_ptr<Simulation> quietWave(unsigned seed = 12345) {
  auto game = makeTestSim(seed);
  startNewGame(*game);
  // Timers of 100 s outlast the short steps the tests take, so the march, enemy fire and
  // mothership stay out of each other's way.
  game->stepTimer = 100;
  game->enemyFireTimer = 100;
  game->mothershipTimer = 100;
  game->shields.clear();
  return game;
}

// Kills from the back of the list, so the bottom row goes first and enemy 0 lives on for survivors
// >= 1. With 45, indices 45 to 54 die; with 0, the whole formation.
void killAllBut(Simulation& game, std::size_t survivors) {
  for (std::size_t i = survivors; i < game.enemies.size(); ++i) {
    game.enemies[i].alive = false;
  }
}

void shiftFormation(Simulation& game, float dx, float dy) {
  for (Enemy& enemy : game.enemies) {
    enemy.pos += sf::Vector2f(dx, dy);
  }
}

TEST(March, StepsWhenTheTimerRunsOutAndRearmsByTheSpeedFactor) {
  struct Case {
    const char* name;
    std::size_t alive;
    float timerBefore;
    bool steps;
    float timerAfter;
  };
  // dt = 0.05 in wave 1 (interval 0.75); the overshoot is dropped.
  const Case cases[] = {
      {"not yet", 55, 0.06f, false, 0.01f},        {"exactly at zero", 55, 0.05f, true, 0.75f},
      {"full formation", 55, 0.01f, true, 0.75f},  {"ten lost", 45, 0.01f, true, 0.75f / 1.15f},
      {"one left", 1, 0.01f, true, 0.75f / 1.81f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = quietWave();
    killAllBut(*game, c.alive);
    game->stepTimer = c.timerBefore;
    update(*game, 0.05f);
    // 0.01 - 0.05 is -0.04, yet the timer becomes the full 0.75, not 0.71. The factors fit 0.015
    // per lost enemy: 10 lost give 1.15 and 54 lost give 1.81.
    EXPECT_NEAR(game->stepTimer, c.timerAfter, 1e-5);
    EXPECT_FLOAT_EQ(game->enemies[0].pos.x, c.steps ? 362 : 352);
    EXPECT_EQ(game->enemies[0].animFrame, c.steps ? 1 : 0);
    EXPECT_EQ(game->enemies[54].animFrame, c.steps ? 1 : 0); // dead ones change pose too
  }
}

TEST(March, ReachingASideMarginDropsAndReversesOnTheNextStep) {
  struct Case {
    const char* name;
    float direction;
    float shift; // moves the whole formation from its start (x 352..928)
    bool killRightColumn;
    bool dropPending; // after the first step
  };
  const Case cases[] = {
      {"right edge passed", 1, 338, false, true},        // 1230 + 10 + 36 > 1270
      {"right edge just touched", 1, 332, false, false}, // 1224 + 10 + 36 = 1270
      {"left edge passed", -1, -343, false, true},       // 9 - 10 < 10
      {"left edge just touched", -1, -332, false, false},
      {"a dead column past the edge counts for nothing", 1, 338, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = quietWave();
    game->formationDir = c.direction;
    shiftFormation(*game, c.shift, 0);
    if (c.killRightColumn) {
      for (int row = 0; row < 5; ++row) {
        game->enemies[static_cast<std::size_t>(row * 11 + 10)].alive = false;
      }
    }
    const sf::Vector2f start = game->enemies[0].pos;
    // stepFormation returns true when the step ends the game. A step past the margin is still made
    // in full and just raises dropPending; the turn waits for the following call.
    EXPECT_FALSE(stepFormation(*game, 1));
    EXPECT_EQ(game->dropPending, c.dropPending);
    EXPECT_FLOAT_EQ(game->enemies[0].pos.x, start.x + 10 * c.direction); // all moved
    if (!c.dropPending) {
      continue;
    }
    // The drop step lowers the formation by 18 and flips the direction without moving sideways, so
    // the third call brings x back to where it started.
    EXPECT_FALSE(stepFormation(*game, 1));
    EXPECT_FALSE(game->dropPending);
    EXPECT_EQ(game->formationDir, -c.direction);
    EXPECT_FLOAT_EQ(game->enemies[0].pos.x, start.x + 10 * c.direction); // no sideways move in a drop
    EXPECT_FLOAT_EQ(game->enemies[0].pos.y, start.y + 18);
    EXPECT_FALSE(stepFormation(*game, 1));
    EXPECT_FLOAT_EQ(game->enemies[0].pos.x, start.x);
  }
}

TEST(March, OnlyLivingEnemiesMove) {
  auto game = quietWave();
  game->enemies[5].alive = false;
  const sf::Vector2f deadPos = game->enemies[5].pos;
  // The first step is then a drop and the second a sideways move, so both kinds are shown to skip
  // a dead enemy.
  game->dropPending = true;
  stepFormation(*game, 1);
  stepFormation(*game, 1);
  EXPECT_EQ(game->enemies[5].pos, deadPos);
}

TEST(March, TheBottomLineEndsTheGameOnlyAtTheNextSidewaysStep) {
  auto game = quietWave();
  game->score = 420;
  game->bestScore = 100;
  shiftFormation(*game, 0, 840 - 304); // bottom row at y 840; the line is at 960 - 80
  game->dropPending = true;
  game->stepTimer = 0.01f;
  // The drop brings the box bottom to 840 + 18 + 24 = 882, past the line at 880, but a drop step
  // does not test the line.
  update(*game, 0.02f);
  EXPECT_FLOAT_EQ(game->enemies[44].pos.y, 858); // box bottom 882, past the line
  EXPECT_EQ(game->state, GameState::Playing);

  // The next, sideways, step ends it at once: nothing later in the frame runs.
  game->stepTimer = 0.01f;
  // If the frame went on, the shot would move 520 * 0.02 = 10.4 up and the particle would lose
  // 0.02 of its life.
  game->shots.push_back(Shot{{100, 500}, {0, -520}, true, false, kAuroraGreen});
  game->particles.push_back(Particle{{0, 0}, {}, kAmber, 0.5f, 0.5f, 3});
  update(*game, 0.02f);
  EXPECT_EQ(game->state, GameState::GameOver);
  EXPECT_EQ(game->bestScore, 420);
  EXPECT_EQ(game->shots[0].pos.y, 500);
  EXPECT_EQ(game->particles[0].life, 0.5f);
}

TEST(March, BoxBottomExactlyOnTheLineEndsTheGame) {
  struct Case {
    float bottomRowY;
    bool over;
  };
  const Case cases[] = {{856, true}, {855, false}}; // box bottom 880 is on the line
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bottomRowY);
    auto game = quietWave();
    shiftFormation(*game, 0, c.bottomRowY - 304);
    EXPECT_EQ(stepFormation(*game, 1), c.over);
    EXPECT_EQ(game->state, c.over ? GameState::GameOver : GameState::Playing);
  }
}

// Which enemy a shot came from, by its muzzle at the middle of the enemy's bottom edge.
std::size_t shooterOf(const Simulation& game, const Shot& shot) {
  // Exact float comparison works because the shot is matched right after firing, before it moves.
  // Dead enemies are searched too, so a shot from one would show up as a wrong index; no match
  // gives the list size.
  for (std::size_t i = 0; i < game.enemies.size(); ++i) {
    const Enemy& e = game.enemies[i];
    if (e.pos.x + 18 == shot.pos.x && e.pos.y + 24 == shot.pos.y) {
      return i;
    }
  }
  return game.enemies.size();
}

TEST(EnemyFire, OnlyTheLowestLivingEnemyOfAColumnFires) {
  struct Case {
    const char* name;
    std::vector<std::size_t> dead;
    std::set<std::size_t> shooters;
  };
  // Column 3 holds 3, 14, 25, 36 and 47; with 47 and 36 dead, 25 is the lowest left. In the last
  // case columns 0, 5 and 10 are empty and column 8 is down to enemy 8.
  const Case cases[] = {
      {"full formation", {}, {44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54}},
      {"holes above the bottom row change nothing",
       {11, 25, 36},
       {44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54}},
      {"bottom two of column 3 gone", {47, 36}, {44, 45, 46, 25, 48, 49, 50, 51, 52, 53, 54}},
      {"empty columns are skipped",
       {0, 11, 22, 33, 44, 5, 16, 27, 38, 49, 10, 21, 32, 43, 54, 52, 41, 30, 19},
       {45, 46, 47, 48, 50, 51, 8, 53}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = quietWave(31);
    for (std::size_t i : c.dead) {
      game->enemies[i].alive = false;
    }
    std::set<std::size_t> seen;
    // Resetting the timer makes each call fire exactly once. 400 picks among at most 11 columns
    // leave practically no chance of missing one, and the fixed seed keeps the run repeatable.
    for (int i = 0; i < 400; ++i) {
      game->enemyFireTimer = 0.01f;
      updateEnemyFire(*game, 0.05f, 1);
      const Shot& shot = game->shots.back();
      const std::size_t shooter = shooterOf(*game, shot);
      ASSERT_LT(shooter, game->enemies.size());
      EXPECT_EQ(shot.color, game->enemies[shooter].color);
      seen.insert(shooter);
    }
    EXPECT_EQ(game->shots.size(), 400u);
    EXPECT_EQ(seen, c.shooters);
  }
}

TEST(EnemyFire, PicksTheCandidateOfADrawInColumnOrder) {
  auto game = quietWave();
  for (std::size_t column : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u}) { // candidates: 47, 53, 54
    game->enemies[44 + column].alive = false;
    game->enemies[33 + column].alive = false;
    game->enemies[22 + column].alive = false;
    game->enemies[11 + column].alive = false;
    game->enemies[column].alive = false;
  }
  const std::size_t candidates[] = {47, 53, 54};
  Random random;
  seedRandom(random, 5);
  const int draw = drawRandom(random);
  seedRandom(game->random, 5);
  game->enemyFireTimer = 0;
  updateEnemyFire(*game, 0.05f, 1.2f);
  ASSERT_EQ(game->shots.size(), 1u);
  const Shot& shot = game->shots[0];
  EXPECT_EQ(shooterOf(*game, shot), candidates[draw % 3]);
  EXPECT_EQ(shot.vel, sf::Vector2f(0, 286));
  EXPECT_TRUE(shot.fromEnemy);
  EXPECT_TRUE(shot.alive);
  EXPECT_NEAR(game->enemyFireTimer, 1.5f / 1.2f, 1e-5);
}

TEST(EnemyFire, WaitsForTheTimerAndRearmsEvenWithNoEnemyAlive) {
  auto game = quietWave();
  game->enemyFireTimer = 0.1f;
  updateEnemyFire(*game, 0.05f, 1);
  EXPECT_TRUE(game->shots.empty());
  EXPECT_FLOAT_EQ(game->enemyFireTimer, 0.05f);

  killAllBut(*game, 0);
  game->enemyFireTimer = 0.01f;
  // 1.825 is 1 + 55 * 0.015, the factor with all 55 lost. With no candidates a modulo by their
  // count would be undefined, so no pick may happen, yet the timer must still be set.
  updateEnemyFire(*game, 0.05f, 1.825f);
  EXPECT_TRUE(game->shots.empty());
  EXPECT_NEAR(game->enemyFireTimer, 1.5f / 1.825f, 1e-5);
}

TEST(Mothership, AppearsWithDrawsForDirectionPointsAndNextTimer) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(seed);
    Random random;
    seedRandom(random, seed);
    // The draws must be taken in the game's order: direction, points, then the next timer. An odd
    // first draw flies right from x -60, an even one left from x 1340; a points draw of 6 gives 50
    // * (1 + 2) = 150.
    const int dirDraw = drawRandom(random);
    const int pointsDraw = drawRandom(random);
    const float timerU = drawUnit(random);
    auto game = quietWave();
    seedRandom(game->random, seed);
    game->mothershipTimer = 0;
    updateMothership(*game, 0.05f);
    ASSERT_TRUE(game->mothershipActive);
    const bool right = dirDraw % 2 == 1;
    EXPECT_EQ(game->mothershipDir, right ? 1 : -1);
    // It already flew 160 * 0.05 = 8 pixels in the frame it appeared.
    EXPECT_FLOAT_EQ(game->mothershipPos.x, right ? -60 + 8 : 1280 + 60 - 8);
    EXPECT_EQ(game->mothershipPos.y, 55);
    EXPECT_EQ(game->mothershipPoints, 50 * (1 + pointsDraw % 4));
    EXPECT_FLOAT_EQ(game->mothershipTimer, 18 + 10 * timerU);
  }
}

TEST(Mothership, CrossesOnceAndNoSecondOneEntersMeanwhile) {
  auto game = quietWave(3);
  game->mothershipTimer = 0;
  int frames = 0;
  updateMothership(*game, 0.05f);
  // The frame cap keeps a mothership that fails to leave from hanging the test.
  while (game->mothershipActive && frames < 1000) {
    game->mothershipTimer = -1; // even an overdue timer brings no second one
    updateMothership(*game, 0.05f);
    ++frames;
  }
  EXPECT_FALSE(game->mothershipActive);
  // 1420 pixels at 8 per frame: gone on the frame it passes 80 beyond the far edge.
  EXPECT_EQ(frames + 1, 178);
  // 720 is half the field's width of 1280 plus 80, so the check holds for either direction.
  EXPECT_GT(std::abs(game->mothershipPos.x - 640), 720);
  updateMothership(*game, 0.05f);
  EXPECT_TRUE(game->mothershipActive); // the overdue one enters on the next frame
}

} // namespace

/*
 * Checks what startWave leaves in a Simulation: the enemy grid, the shields, the ship, the
 * difficulty and the state carried over from earlier play. A test builds a simulation, often puts
 * stale values in the fields it cares about so that a skipped reset would show, calls startWave
 * and reads the fields back. The expected positions belong to a 1280 x 960 field unless the test
 * sets another size.
 */
#include "game/wave.hpp"

#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(WaveSetup, FormationIsCentredInRowMajorOrderWithRowKinds) {
  auto game = makeTestSim();
  startWave(*game);
  // Asserted, not just expected, because the cases below index up to 54 and a shorter list would
  // be read past its end.
  ASSERT_EQ(game->enemies.size(), 55u);

  struct Case {
    std::size_t index;
    sf::Vector2f pos;
    Rgba color;
    int points;
  };
  // An index is row * 11 + column, placed at x = 352 + 54 * column and y = 120 + 46 * row. Index
  // 27 is row 2, column 5, so x = 352 + 270 = 622 and y = 120 + 92 = 212.
  const Case cases[] = {
      {0, {352, 120}, kViolet, 30},       {10, {892, 120}, kViolet, 30},
      {11, {352, 166}, kBlue, 20},        {27, {622, 212}, kBlue, 20},
      {40, {730, 258}, kAuroraGreen, 10}, {44, {352, 304}, kAuroraGreen, 10},
      {54, {892, 304}, kAuroraGreen, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const Enemy& enemy = game->enemies[c.index];
    EXPECT_FLOAT_EQ(enemy.pos.x, c.pos.x);
    EXPECT_FLOAT_EQ(enemy.pos.y, c.pos.y);
    EXPECT_EQ(enemy.color, c.color);
    EXPECT_EQ(enemy.points, c.points);
  }
  for (std::size_t i = 0; i < game->enemies.size(); ++i) {
    const Enemy& enemy = game->enemies[i];
    EXPECT_EQ(enemy.row, static_cast<int>(i / 11));
    EXPECT_TRUE(enemy.alive);
    EXPECT_EQ(enemy.animFrame, 0);
    if (i % 11 != 0) { // columns run left to right inside a row
      EXPECT_FLOAT_EQ(enemy.pos.x - game->enemies[i - 1].pos.x, 54);
      EXPECT_FLOAT_EQ(enemy.pos.y, game->enemies[i - 1].pos.y);
    }
  }
  EXPECT_FLOAT_EQ(game->enemies[54].pos.x + 36, 928); // the formation spans 352..928
}

// Left edge, top and bottom of each of the four shields.
void expectShields(const Simulation& game, const std::array<float, 4>& lefts, float top) {
  // A failed assert leaves only this helper; the calling test goes on with its remaining checks.
  ASSERT_EQ(game.shields.size(), 112u);
  for (std::size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    // Relies on the 28 blocks of one shield lying together in the list. Their order inside that
    // range is free, hence the search for the extremes.
    const auto first = game.shields.begin() + static_cast<long>(s * 28);
    const auto last = first + 28;
    const auto [minX, maxX] = std::minmax_element(
        first, last, [](const ShieldBlock& a, const ShieldBlock& b) { return a.rect.left < b.rect.left; });
    const auto [minY, maxY] = std::minmax_element(
        first, last, [](const ShieldBlock& a, const ShieldBlock& b) { return a.rect.top < b.rect.top; });
    // Lefts such as 204.8 have no exact float form, so they are compared with a small tolerance.
    EXPECT_NEAR(minX->rect.left, lefts[s], 1e-3);
    EXPECT_NEAR(maxX->rect.left + 8, lefts[s] + 64, 1e-3);
    EXPECT_FLOAT_EQ(minY->rect.top, top);
    EXPECT_FLOAT_EQ(maxY->rect.top + 8, top + 40);
    EXPECT_TRUE(std::all_of(first, last, [](const ShieldBlock& b) {
      return b.alive && b.rect.width == 8 && b.rect.height == 8;
    }));
  }
}

TEST(WaveSetup, ShieldsShipAndFormationFollowTheFieldSize) {
  struct Case {
    const char* name;
    sf::Vector2u size;
    float firstEnemyX;
    std::array<float, 4> shieldLefts;
    float shieldTop;
    sf::Vector2f ship;
  };
  // Four shields of 64 leave five equal gaps: (1280 - 256) / 5 = 204.8, and the second starts at
  // 204.8 + 64 + 204.8 = 473.6. Shield tops lie 180 above the bottom of the field and the ship 60
  // above it.
  const Case cases[] = {
      {"window", {1280, 960}, 352, {204.8f, 473.6f, 742.4f, 1011.2f}, 780, {640, 900}},
      {"wide full screen", {1920, 1080}, 672, {332.8f, 729.6f, 1126.4f, 1523.2f}, 900, {960, 1020}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = makeTestSim();
    game->field = fieldOf(c.size);
    game->playerAlive = false;
    game->playerPos = {10, 10};
    startWave(*game);
    EXPECT_FLOAT_EQ(game->enemies[0].pos.x, c.firstEnemyX);
    expectShields(*game, c.shieldLefts, c.shieldTop);
    EXPECT_EQ(game->playerPos, c.ship);
    EXPECT_TRUE(game->playerAlive);
  }
}

TEST(WaveSetup, ShieldPatternHasAnArch) {
  auto game = makeTestSim();
  startWave(*game);
  // Blocks per pattern row of one shield: a rounded top and an opening at the bottom.
  std::array<int, 5> perRow{};
  for (std::size_t i = 0; i < 28; ++i) {
    // Turns a block's top into its pattern row: 796 gives (796 - 780) / 8 = 2.
    ++perRow[static_cast<std::size_t>((game->shields[i].rect.top - 780) / 8)];
  }
  EXPECT_EQ(perRow, (std::array<int, 5>{6, 8, 8, 4, 2}));
}

TEST(WaveSetup, DifficultyShrinksWithTheWaveDownToItsFloors) {
  struct Case {
    int wave;
    float stepInterval;
    float fireInterval;
  };
  // Each wave takes 0.1 off the step interval and 0.15 off the fire interval. Wave 8 would reach
  // 0.05 and 0.45, so the floors of 0.08 and 0.5 apply from there on.
  const Case cases[] = {
      {1, 0.75f, 1.5f}, {2, 0.65f, 1.35f}, {7, 0.15f, 0.6f}, {8, 0.08f, 0.5f}, {40, 0.08f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave);
    auto game = makeTestSim();
    game->wave = c.wave;
    // Both fields start opposite to what is expected below, so a value left as it was fails the
    // test.
    game->formationDir = -1;
    game->dropPending = true;
    startWave(*game);
    EXPECT_NEAR(game->stepInterval, c.stepInterval, 1e-5);
    EXPECT_NEAR(game->enemyFireInterval, c.fireInterval, 1e-5);
    EXPECT_EQ(game->formationDir, 1);
    EXPECT_FALSE(game->dropPending);
  }
}

TEST(WaveSetup, EmptiesShotsAndParticlesAndKeepsTheCarriedTimers) {
  auto game = makeTestSim();
  startWave(*game);
  game->shots.push_back(Shot{});
  game->particles.push_back(Particle{});
  game->enemies[3].alive = false;
  game->mothershipActive = true;
  game->mothershipTimer = 3;
  game->stepTimer = 0.2f;
  game->enemyFireTimer = 0.4f;
  game->fireCooldown = 0.1f;
  game->score = 470;
  game->lives = 1;
  startWave(*game);
  EXPECT_TRUE(game->shots.empty());
  EXPECT_TRUE(game->particles.empty());
  EXPECT_EQ(game->enemies.size(), 55u);
  EXPECT_TRUE(game->enemies[3].alive);
  EXPECT_FALSE(game->mothershipActive);
  EXPECT_EQ(game->mothershipTimer, 20);
  // These timers must come through untouched, not recomputed, so exact float comparison is right
  // here.
  EXPECT_EQ(game->stepTimer, 0.2f);
  EXPECT_EQ(game->enemyFireTimer, 0.4f);
  EXPECT_EQ(game->fireCooldown, 0.1f);
  EXPECT_EQ(game->score, 470);
  EXPECT_EQ(game->lives, 1);
}

} // namespace

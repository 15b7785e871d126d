/*
 * Checks the particle effects: a burst appends particles at one point with random direction,
 * speed, life and size, and the per-frame update moves, slows and ages them until they are
 * dropped. The seeded generator makes bursts repeatable, so one test can predict a particle from
 * the same draws.
 */
#include "game/effects.hpp"

#include "game/random.hpp"
#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Burst, AppendsCountParticlesAtTheCentre) {
  struct Case {
    int count;
    std::size_t added;
  };
  const Case cases[] = {{4, 4}, {18, 18}, {80, 80}, {0, 0}, {-5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    auto game = makeTestSim();
    game->particles.push_back(Particle{{1, 1}, {}, kRed, 0.5f, 0.5f, 3});
    spawnBurst(*game, {200, 300}, kAmber, c.count);
    ASSERT_EQ(game->particles.size(), 1 + c.added);
    EXPECT_EQ(game->particles[0].color, kRed); // appended after what was there
    for (std::size_t i = 1; i < game->particles.size(); ++i) {
      const Particle& p = game->particles[i];
      EXPECT_EQ(p.pos, sf::Vector2f(200, 300));
      EXPECT_EQ(p.color, kAmber);
      const float speed = std::hypot(p.vel.x, p.vel.y);
      // Speed is 60 + 220 * u with u from 0 to 1; the slack covers float rounding in the sine and
      // cosine.
      EXPECT_GE(speed, 60 - 1e-3);
      EXPECT_LE(speed, 280 + 1e-3);
      EXPECT_GE(p.life, 0.3f);
      EXPECT_LE(p.life, 0.9f);
      EXPECT_EQ(p.maxLife, p.life);
      EXPECT_GE(p.size, 2);
      EXPECT_LE(p.size, 6);
    }
  }
}

TEST(Burst, TakesFourDrawsPerParticleInOrderAngleSpeedLifeSize) {
  Random random;
  seedRandom(random, 99);
  // The draws are separate statements so that their order is fixed; a different order in
  // spawnBurst would give other values from the same seed.
  const float angle = drawUnit(random) * 360.0f * 3.14159f / 180.0f;
  const float speed = 60 + 220 * drawUnit(random);
  const float life = 0.3f + 0.6f * drawUnit(random);
  const float size = 2 + 4 * drawUnit(random);
  auto game = makeTestSim(99);
  spawnBurst(*game, {0, 0}, kAmber, 1);
  const Particle& p = game->particles.at(0);
  EXPECT_NEAR(p.vel.x, std::cos(angle) * speed, 1e-3);
  EXPECT_NEAR(p.vel.y, std::sin(angle) * speed, 1e-3);
  EXPECT_FLOAT_EQ(p.life, life);
  EXPECT_FLOAT_EQ(p.size, size);
}

TEST(Particles, MoveWithTheOldVelocityThenDrag) {
  auto game = makeTestSim();
  game->particles.push_back(Particle{{10, 20}, {100, -40}, kAmber, 0.5f, 0.5f, 3});
  updateParticles(*game, 0.05f);
  const Particle& p = game->particles.at(0);
  // The position uses the old velocity: 10 + 100 * 0.05 = 15. Applying the drag first would give
  // 14.375.
  EXPECT_FLOAT_EQ(p.pos.x, 15);
  EXPECT_FLOAT_EQ(p.pos.y, 18);
  EXPECT_FLOAT_EQ(p.vel.x, 87.5f); // 1 - 2.5 * 0.05 = 0.875
  EXPECT_FLOAT_EQ(p.vel.y, -35);
  EXPECT_FLOAT_EQ(p.life, 0.45f);
  EXPECT_FLOAT_EQ(p.maxLife, 0.5f);
}

TEST(Particles, ExpireAtZeroLifeAndSurvivorsKeepTheirOrder) {
  auto game = makeTestSim();
  // These values are exact in binary, so 0.25 - 0.25 is 0 without rounding. The size serves as a
  // tag: filling gaps from the end of the list would leave 0, 4, 2 instead of 0, 2, 4.
  const float lives[] = {0.5f, 0.25f, 0.75f, 0.125f, 1.0f};
  for (int i = 0; i < 5; ++i) {
    game->particles.push_back(Particle{{}, {}, kAmber, lives[i], lives[i], static_cast<float>(i)});
  }
  updateParticles(*game, 0.25f); // 0.25 reaches exactly 0 and goes
  ASSERT_EQ(game->particles.size(), 3u);
  EXPECT_EQ(game->particles[0].size, 0);
  EXPECT_EQ(game->particles[1].size, 2);
  EXPECT_EQ(game->particles[2].size, 4);
}

TEST(Particles, NoneOfABurstSurvivesNineTenthsOfASecond) {
  auto game = makeTestSim(7);
  spawnBurst(*game, {640, 480}, kAuroraGreen, 300);
  float elapsed = 0;
  int frames = 0;
  while (elapsed < 0.9f) {
    // Checked a little before 0.3 s so that rounding in the summed frame times cannot matter.
    if (elapsed < 0.29f) {
      EXPECT_EQ(game->particles.size(), 300u); // the shortest life is 0.3 s
    }
    updateParticles(*game, 1.0f / 60);
    elapsed += 1.0f / 60;
    ++frames;
  }
  EXPECT_TRUE(game->particles.empty()) << "after " << frames << " frames";
}

} // namespace

/*
 * Drives the ship directly through updateShip and fireShot, and through update where the whole
 * frame matters. updateShip both moves the ship by its steering and runs down the cooldown that
 * fireShot sets and waits for, so the firing test uses it to let time pass.
 */
#include "game/ship.hpp"

#include "game/update.hpp"
#include "game/wave.hpp"
#include "support/sim_support.hpp"

#include <gtest/gtest.h>

namespace {

// Left is applied and clamped before right, and each direction clamps only at its own margin. With
// both keys at 30: 30 - 19 = 11, clamped to 24, then 24 + 19 = 43. In a field 800 wide the right
// limit is 800 - 24 = 776, which pulls a ship at 1000 back only when it moves right.
TEST(Ship, MovesAt380PixelsPerSecondWithinItsRange) {
  struct Case {
    const char* name;
    unsigned width;
    float startX;
    bool left;
    bool right;
    float expectedX;
  };
  // dt = 0.05: one frame moves 19 pixels.
  const Case cases[] = {
      {"left", 1280, 640, true, false, 621},
      {"right", 1280, 640, false, true, 659},
      {"both cancel away from margins", 1280, 640, true, true, 640},
      {"no key", 1280, 640, false, false, 640},
      {"stops at the left margin", 1280, 30, true, false, 24},
      {"stops at the right margin", 1280, 1250, false, true, 1256},
      {"both at the left margin: clamp, then move right", 1280, 30, true, true, 43},
      {"beyond a narrowed field it stays put", 800, 1000, false, false, 1000},
      {"beyond a narrowed field moving right snaps back", 800, 1000, false, true, 776},
      {"beyond a narrowed field moving left", 800, 1000, true, false, 981},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = makeTestSim();
    game->field = fieldOf({c.width, 960});
    game->playerPos = {c.startX, 900};
    game->steering = {c.left, c.right};
    updateShip(*game, 0.05f);
    EXPECT_FLOAT_EQ(game->playerPos.x, c.expectedX);
    EXPECT_EQ(game->playerPos.y, 900);
  }
}

TEST(Ship, CooldownRunsDownToZero) {
  auto game = makeTestSim();
  game->fireCooldown = 0.35f;
  updateShip(*game, 0.05f);
  EXPECT_FLOAT_EQ(game->fireCooldown, 0.3f);
  // 0.3 s is left and ten frames take 0.5 s, so the exact zero below shows that the cooldown is
  // clamped and never goes negative.
  for (int i = 0; i < 10; ++i) {
    updateShip(*game, 0.05f);
  }
  EXPECT_EQ(game->fireCooldown, 0);
}

TEST(Ship, FiresFromAboveItsCentreThenWaitsForTheCooldown) {
  auto game = makeTestSim();
  game->playerPos = {300, 900};
  fireShot(*game);
  ASSERT_EQ(game->shots.size(), 1u);
  const Shot& shot = game->shots[0];
  EXPECT_EQ(shot.pos, sf::Vector2f(300, 890));
  EXPECT_EQ(shot.vel, sf::Vector2f(0, -520));
  EXPECT_TRUE(shot.alive);
  EXPECT_FALSE(shot.fromEnemy);
  EXPECT_EQ(shot.color, kAuroraGreen);
  EXPECT_FLOAT_EQ(game->fireCooldown, 0.35f);

  updateShip(*game, 0.3f);
  fireShot(*game); // 0.05 s left: the press is lost, not kept for later
  EXPECT_EQ(game->shots.size(), 1u);
  // Uses up the rest of the 0.35 s, so the next press fires.
  updateShip(*game, 0.05f);
  fireShot(*game);
  EXPECT_EQ(game->shots.size(), 2u);
}

TEST(Ship, ADownedShipNeitherMovesNorFiresNorCoolsDown) {
  auto game = makeTestSim();
  startNewGame(*game);
  game->playerAlive = false;
  game->respawnTimer = 1.8f;
  game->playerPos = {500, 900};
  game->fireCooldown = 0.2f;
  game->steering = {true, false};
  fireShot(*game);
  update(*game, 0.05f);
  EXPECT_EQ(game->playerPos.x, 500);
  EXPECT_EQ(game->fireCooldown, 0.2f);
  // An enemy may fire during update, since its timer is not held back here, so the test looks at
  // whose shots there are and not at their number.
  for (const Shot& shot : game->shots) {
    EXPECT_TRUE(shot.fromEnemy);
  }
}

TEST(Ship, UpdateSteersTheShipInPlay) {
  auto game = makeTestSim();
  startNewGame(*game);
  game->steering = {false, true};
  update(*game, 0.05f);
  EXPECT_FLOAT_EQ(game->playerPos.x, 659);
}

} // namespace

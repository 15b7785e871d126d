/*
 * Checks what a shot does as the simulation advances it: which target takes it, what score,
 * particles, message and lives follow, and when it leaves the field. The tests place shots by hand
 * in a small prepared field or a fresh wave, call updateShots once and read the changed
 * simulation. A spent shot is marked dead but stays in the list until removeDeadShots runs, which
 * is why results can be read by index after the update.
 */
#include "game/collisions.hpp"
#include "game/progress.hpp"

#include "game/random.hpp"
#include "game/wave.hpp"
#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const std::set<std::string> kExclamations{"Treff!", "Iskaldt!", "Knust!", "Perfekt!", "Tindvoll!"};

// A small field: block A alone, enemy E with block B over its bottom-right corner, enemy F
// over the mothership's left end, and the ship.
struct Scene {
  std::unique_ptr<Simulation> game = makeTestSim();

  // Enemy boxes are 36 by 24 from their top-left corner, so E covers x 300..336, y 300..324 and
  // contains all of block B, while F covers x 540..576, y 40..64.
  Scene(int lives, bool shipDown) {
    Simulation& g = *game;
    g.state = GameState::Playing;
    g.shields = {{{100, 500, 8, 8}, true}, {{328, 316, 8, 8}, true}};
    g.enemies = {Enemy{{300, 300}, kBlue, 20, true, 1, 0}, Enemy{{540, 40}, kViolet, 30, true, 0, 0}};
    g.mothershipActive = true;
    g.mothershipPos = {600, 55};
    g.mothershipPoints = 150;
    g.playerPos = {800, 900};
    g.playerAlive = !shipDown;
    g.lives = lives;
  }
};

// The defaults describe a shot that hits nothing and flies on, so a plain Expect{} is the
// expectation for a miss.
struct Expect {
  bool shot = true, blockA = true, blockB = true, enemyE = true, enemyF = true, mothership = true;
  int score = 0;
  std::size_t particles = 0;
  std::string message; // "!" for any hit exclamation
};

struct HitCase {
  const char* name;
  sf::Vector2f pos; // where the shot is this frame
  bool fromEnemy;
  int lives;
  bool shipDown;
  Expect expect;
};

// Starts from the nothing-hit defaults and lets the lambda change them, so a table row names just
// what differs.
Expect with(auto change) {
  Expect e;
  change(e);
  return e;
}

TEST(Collisions, WhatEachShotHits) {
  // Edges do not count as hits but do count as field. Block A ends at x 108, and a shot at x 111
  // merely touches it; y 0 and y 960 are still on the field, while -0.5 and 960.5 are off it and
  // end the shot without particles or score.
  const HitCase cases[] = {
      {"player shot on a block", {104, 504}, false, 3, false, with([](Expect& e) {
         e.shot = e.blockA = false;
         e.particles = 4;
       })},
      {"enemy shot on a block", {104, 504}, true, 3, false, with([](Expect& e) {
         e.shot = e.blockA = false;
         e.particles = 4;
       })},
      {"player shot on an enemy", {318, 310}, false, 3, false, with([](Expect& e) {
         e.shot = e.enemyE = false;
         e.score = 20;
         e.particles = 18;
         e.message = "!";
       })},
      {"block over an enemy takes the shot alone", {331, 320}, false, 3, false, with([](Expect& e) {
         // The point (331, 320) lies inside block B and inside enemy E as well. E surviving with
         // no score shows that blocks are tried before enemies and that a spent shot is not tried
         // again.
         e.shot = e.blockB = false;
         e.particles = 4;
       })},
      {"player shot on the mothership", {620, 55}, false, 3, false, with([](Expect& e) {
         e.shot = e.mothership = false;
         e.score = 150;
         e.particles = 30;
         e.message = "MORSKIP! +150";
       })},
      {"a shot spent on an enemy spares the mothership", {573, 55}, false, 3, false, with([](Expect& e) {
         // The shot overlaps both F and the mothership. Enemies are tried first, so the score is
         // F's 30, not 150 or 180.
         e.shot = e.enemyF = false;
         e.score = 30;
         e.particles = 18;
         e.message = "!";
       })},
      {"enemy shots pass through enemies", {318, 310}, true, 3, false, Expect{}},
      {"enemy shots pass through the mothership", {620, 55}, true, 3, false, Expect{}},
      {"player shots pass the ship", {800, 895}, false, 3, false, Expect{}},
      {"touching a block's edge is no hit", {111, 504}, false, 3, false, Expect{}},
      {"touching the ship's edge is no hit", {773, 900}, true, 3, false, Expect{}},
      {"enemy shot misses a downed ship", {800, 895}, true, 2, true, Expect{}},
      {"on the field's top edge", {1000, 0}, false, 3, false, Expect{}},
      {"on the field's bottom edge", {1000, 960}, true, 3, false, Expect{}},
      {"above the field", {1000, -0.5f}, false, 3, false, with([](Expect& e) { e.shot = false; })},
      {"below the field", {1000, 960.5f}, true, 3, false, with([](Expect& e) { e.shot = false; })},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.lives, c.shipDown);
    Simulation& game = *scene.game;
    game.shots.push_back(Shot{c.pos, {0, c.fromEnemy ? 286.0f : -520.0f}, true, c.fromEnemy, kAmber});
    // A time step of 0 leaves the shot at the position in the table, so the case tests the overlap
    // alone, without movement.
    updateShots(game, 0);
    const Expect& e = c.expect;
    EXPECT_EQ(game.shots[0].alive, e.shot);
    EXPECT_EQ(game.shields[0].alive, e.blockA);
    EXPECT_EQ(game.shields[1].alive, e.blockB);
    EXPECT_EQ(game.enemies[0].alive, e.enemyE);
    EXPECT_EQ(game.enemies[1].alive, e.enemyF);
    EXPECT_EQ(game.mothershipActive, e.mothership);
    EXPECT_FLOAT_EQ(game.mothershipFade, e.mothership ? 0 : 0.4f);
    EXPECT_EQ(game.score, e.score);
    EXPECT_EQ(game.particles.size(), e.particles);
    EXPECT_EQ(game.playerAlive, !c.shipDown);
    EXPECT_EQ(game.lives, c.lives);
    if (e.message == "!") {
      EXPECT_TRUE(kExclamations.contains(game.message)) << game.message;
    } else {
      EXPECT_EQ(game.message, e.message);
    }
    EXPECT_FLOAT_EQ(game.messageTimer, e.message.empty() ? 0 : 2);
  }
}

TEST(Collisions, AHitOnTheShipTakesALifeAndWarns) {
  struct Case {
    int livesBefore;
    const char* message;
  };
  const Case cases[] = {{3, "Kollisjonsvarsel!"}, {2, "Kollisjonsvarsel!"}, {1, "Skipet synker..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.livesBefore);
    Scene scene(c.livesBefore, false);
    Simulation& game = *scene.game;
    game.shots.push_back(Shot{{790, 880}, {0, 286}, true, true, kBlue}); // reaches y 894.3
    updateShots(game, 0.05f);
    EXPECT_FALSE(game.shots[0].alive);
    // The message follows from the lives left after the hit: 2 or 1 left gives the warning, 0 left
    // the sinking text. The respawn timer is set to 1.8 in the last case too.
    EXPECT_EQ(game.lives, c.livesBefore - 1);
    EXPECT_FALSE(game.playerAlive);
    EXPECT_FLOAT_EQ(game.respawnTimer, 1.8f);
    EXPECT_EQ(game.particles.size(), 35u);
    EXPECT_EQ(game.particles[0].pos, sf::Vector2f(800, 900));
    EXPECT_EQ(game.message, c.message);
  }
}

TEST(Collisions, ShotsMoveInListOrderAndTheDeadAreDroppedInOrder) {
  auto game = makeTestSim();
  game->shots = {Shot{{10, 100}, {0, -520}, true, false, kRed}, Shot{{20, 5}, {0, -520}, true, false, kBlue},
                 Shot{{30, 100}, {0, 286}, true, true, kAmber},
                 Shot{{40, 100}, {0, 286}, false, true, kPale}};
  // The moves are 520 * 0.05 = 26 up and 286 * 0.05 = 14.3 down: y 100 becomes 74, 5 becomes -21
  // and is off the field, 100 becomes 114.3.
  updateShots(*game, 0.05f);
  EXPECT_FLOAT_EQ(game->shots[0].pos.y, 74);
  EXPECT_FALSE(game->shots[1].alive); // left at the top
  EXPECT_FLOAT_EQ(game->shots[2].pos.y, 114.3f);
  EXPECT_EQ(game->shots[3].pos.y, 100); // a dead shot stays put
  removeDeadShots(*game);
  ASSERT_EQ(game->shots.size(), 2u);
  EXPECT_EQ(game->shots[0].color, kRed);
  EXPECT_EQ(game->shots[1].color, kAmber);
}

TEST(Scoring, EachRowScoresItsPointsWithABurstInItsColour) {
  struct Case {
    std::size_t index;
    int points;
    Rgba color;
  };
  // The indices are column 3 of each row, since enemies are stored row by row, 11 to a row.
  const Case cases[] = {
      {3, 30, kViolet}, {14, 20, kBlue}, {25, 20, kBlue}, {36, 10, kAuroraGreen}, {47, 10, kAuroraGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto game = makeTestSim();
    startNewGame(*game);
    game->score = 1000;
    // The reference stays usable after the hit because a killed enemy is marked dead and kept in
    // the list.
    const Enemy& enemy = game->enemies[c.index];
    // The shot starts 6 below the enemy's box, which is 24 high, and ends at offset 30 - 10.4 =
    // 19.6, inside it.
    game->shots.push_back(Shot{enemy.pos + sf::Vector2f(18, 30), {0, -520}, true, false, kAuroraGreen});
    updateShots(*game, 0.02f); // 10.4 up: into the enemy's box
    EXPECT_FALSE(enemy.alive);
    EXPECT_EQ(game->score, 1000 + c.points);
    ASSERT_EQ(game->particles.size(), 18u);
    EXPECT_EQ(game->particles[0].color, c.color);
    EXPECT_EQ(game->particles[0].pos, enemy.pos + sf::Vector2f(18, 12));
  }
}

TEST(Scoring, TheExclamationComesFromTheDrawAfterTheBurst) {
  const char* table[] = {"Treff!", "Iskaldt!", "Knust!", "Perfekt!", "Tindvoll!"};
  for (unsigned seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
    SCOPED_TRACE(seed);
    Random random;
    seedRandom(random, seed);
    // A kill first spends 4 draws on each of 18 particles, so 72 draws are skipped before the one
    // that picks the text. The table above must keep the game's order, as the draw modulo 5 is an
    // index into it.
    for (int i = 0; i < 18 * 4; ++i) {
      drawRandom(random);
    }
    const int expected = drawRandom(random) % 5;
    Scene scene(3, false);
    seedRandom(scene.game->random, seed);
    scene.game->shots.push_back(Shot{{318, 310}, {0, -520}, true, false, kAuroraGreen});
    updateShots(*scene.game, 0);
    EXPECT_EQ(scene.game->message, table[expected]);
  }
}

TEST(Scoring, MothershipMessageNamesItsPoints) {
  for (int points : {50, 100, 150, 200}) {
    SCOPED_TRACE(points);
    Scene scene(3, false);
    scene.game->mothershipPoints = points;
    scene.game->shots.push_back(Shot{{620, 55}, {0, -520}, true, false, kAuroraGreen});
    updateShots(*scene.game, 0);
    EXPECT_EQ(scene.game->score, points);
    EXPECT_EQ(scene.game->message, "MORSKIP! +" + std::to_string(points));
    EXPECT_EQ(scene.game->particles.at(0).color, kAmber);
  }
}

// Signed overflow is undefined in C++, so the limit has to be applied before the sum can pass it.
// With room for 5 points, a 20 point enemy brings the score to the maximum and no further.
TEST(Scoring, TheScoreStopsAtTheInt32MaximumInsteadOfWrapping) {
  struct Case {
    const char* name;
    sf::Vector2f shot;
    int before;
  };
  const Case cases[] = {
      {"enemy", {318, 310}, 2147483647 - 5},
      {"mothership", {620, 55}, 2147483647 - 100},
      {"already at the maximum", {318, 310}, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(3, false);
    scene.game->score = c.before;
    scene.game->shots.push_back(Shot{c.shot, {0, -520}, true, false, kAuroraGreen});
    updateShots(*scene.game, 0);
    EXPECT_EQ(scene.game->score, 2147483647);
  }
  Scene exact(3, false); // one short of the maximum still adds in full
  exact.game->score = 2147483647 - 20;
  addPoints(*exact.game, 20);
  EXPECT_EQ(exact.game->score, 2147483647);
}

} // namespace

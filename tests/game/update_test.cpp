/*
 * Steps whole frames with update and checks what follows: the ship's return, the end of the game,
 * the clearing of a wave and the clocks that run in other states. Tests start from a wave whose
 * own timers are set far ahead, then change the fields their case needs, such as a nearly spent
 * respawn timer or a shot just below an enemy. Two of them make two events fall in one frame,
 * where the outcome depends on which one update lets count.
 */
#include "game/update.hpp"

#include "game/collisions.hpp"
#include "game/wave.hpp"
#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A wave in progress with the formation, enemy fire and mothership held back.
std::unique_ptr<Simulation> quietWave() {
  auto game = makeTestSim();
  startNewGame(*game);
  // 100 s is far longer than these tests run, so a test that wants the formation to march sets
  // stepTimer to 0 itself.
  game->stepTimer = 100;
  game->enemyFireTimer = 100;
  game->mothershipTimer = 100;
  return game;
}

void runFor(Simulation& game, float seconds, float dt = 0.05f) {
  // t gathers rounding error, and the 1e-4 keeps that from adding a frame: 1.75 s at 0.05 s gives
  // 35 updates, not 36.
  for (float t = 0; t < seconds - 1e-4f; t += dt) {
    update(game, dt);
  }
}

// A survivor past the end, such as enemies.size(), matches no enemy, so all of them die.
void killAllBut(Simulation& game, std::size_t survivor) {
  for (std::size_t i = 0; i < game.enemies.size(); ++i) {
    game.enemies[i].alive = i == survivor;
  }
}

TEST(Respawn, ALostShipReturnsToTheMiddleAfter1Point8Seconds) {
  auto game = quietWave();
  game->lives = 2;
  game->playerAlive = false;
  game->respawnTimer = 1.8f;
  game->playerPos = {100, 900};
  // 35 frames leave about 0.05 s of the 1.8; the two frames after the check carry the countdown
  // past zero.
  runFor(*game, 1.75f);
  EXPECT_FALSE(game->playerAlive);
  runFor(*game, 0.1f);
  EXPECT_TRUE(game->playerAlive);
  EXPECT_EQ(game->playerPos, sf::Vector2f(640, 900));
  // Coming back takes no life: the count stays as it was during the countdown.
  EXPECT_EQ(game->lives, 2);
  EXPECT_EQ(game->state, GameState::Playing);
}

TEST(Respawn, WithNoLivesLeftTheGameEndsAndRaisesTheBestScore) {
  struct Case {
    int score;
    int bestBefore;
    int bestAfter;
  };
  const Case cases[] = {{1234, 500, 1234}, {300, 5000, 5000}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    auto game = quietWave();
    game->lives = 0;
    game->playerAlive = false;
    game->respawnTimer = 1.8f;
    game->score = c.score;
    game->bestScore = c.bestBefore;
    runFor(*game, 1.75f);
    EXPECT_EQ(game->state, GameState::Playing);
    EXPECT_EQ(game->bestScore, c.bestBefore); // raised only when the game ends
    runFor(*game, 0.1f);
    EXPECT_EQ(game->state, GameState::GameOver);
    EXPECT_EQ(game->bestScore, c.bestAfter);
    EXPECT_FALSE(game->playerAlive);
  }
}

TEST(Respawn, TheFormationKeepsMarchingWhileTheShipIsDown) {
  auto game = quietWave();
  game->playerAlive = false;
  game->respawnTimer = 1.8f;
  // A spent step timer makes the formation march in this frame, one step of 10 pixels from 352 to
  // 362.
  game->stepTimer = 0;
  update(*game, 0.05f);
  EXPECT_FLOAT_EQ(game->enemies[0].pos.x, 362);
}

// A shot that is still in flight when the last ship's countdown ends scores in that same
// frame; the best score has to include it.
TEST(BestScore, IncludesPointsScoredInTheFrameTheGameEnds) {
  auto game = quietWave();
  game->lives = 0;
  game->playerAlive = false;
  // Runs out within the 0.02 s frame, in which the hit also adds 10 points: 990 + 10 = 1000. A
  // best score taken before the hit counted would stay at 990.
  game->respawnTimer = 0.01f;
  game->score = 990;
  game->bestScore = 500;
  const Enemy& target = game->enemies[47];
  game->shots.push_back(Shot{target.pos + sf::Vector2f(18, 30), {0, -520}, true, false, kAuroraGreen});
  update(*game, 0.02f);
  EXPECT_FALSE(target.alive);
  EXPECT_EQ(game->state, GameState::GameOver);
  EXPECT_EQ(game->score, 1000);
  EXPECT_EQ(game->bestScore, 1000);
}

TEST(WaveClear, ComesOnTheFrameAfterTheLastEnemyFalls) {
  auto game = quietWave();
  killAllBut(*game, 4); // a violet one, so its burst is told apart from the wave's
  game->wave = 3;
  const Enemy& last = game->enemies[4];
  game->shots.push_back(Shot{last.pos + sf::Vector2f(18, 30), {0, -520}, true, false, kAuroraGreen});
  update(*game, 0.02f);
  EXPECT_FALSE(last.alive);
  EXPECT_EQ(game->state, GameState::Playing);
  EXPECT_EQ(game->wave, 3);

  // The empty formation is noticed only now, a frame after the hit. The wave number rises here, on
  // clearing, before the next wave is laid out.
  update(*game, 0.02f);
  EXPECT_EQ(game->state, GameState::WaveClear);
  EXPECT_EQ(game->wave, 4);
  const auto green = std::count_if(game->particles.begin(), game->particles.end(),
                                   [](const Particle& p) { return p.color == kAuroraGreen; });
  EXPECT_EQ(green, 80);
  for (const Particle& p : game->particles) {
    if (p.color == kAuroraGreen) { // already moved by one frame of at most 280 px/s
      // The burst starts at (640, 480), the middle of the field, so no particle is more than 280 *
      // 0.02 = 5.6 pixels away; 1e-3 allows for rounding.
      EXPECT_LE(std::hypot(p.pos.x - 640, p.pos.y - 480), 280 * 0.02f + 1e-3);
    }
  }
}

// Both endings fall due at once: no enemy lives, and the countdown runs out with no lives left.
// The cleared wave wins over the end of the game.
TEST(WaveClear, CountsEvenWhenTheLastShipIsGoneInTheSameFrame) {
  auto game = quietWave();
  killAllBut(*game, game->enemies.size());
  game->lives = 0;
  game->playerAlive = false;
  game->respawnTimer = 0.01f;
  update(*game, 0.02f);
  EXPECT_EQ(game->state, GameState::WaveClear);

  // The interlude lays out the next wave: the ship is back, with no lives in reserve.
  startWave(*game);
  game->state = GameState::Playing;
  EXPECT_TRUE(game->playerAlive);
  EXPECT_EQ(game->lives, 0);
}

TEST(Update, OtherStatesOnlyRunTheClocksAndParticles) {
  const GameState states[] = {GameState::Menu,        GameState::Paused,         GameState::GameOver,
                              GameState::NameEntry,   GameState::HighScoreTable, GameState::Submitting,
                              GameState::SubmitResult};
  for (GameState state : states) {
    SCOPED_TRACE(static_cast<int>(state));
    auto game = quietWave();
    game->state = state;
    // The step timer, the steering and the shot would all cause movement in play, so their
    // unchanged positions show that the state holds them back. The clocks still run: animTime
    // gains 0.4 * 0.05 = 0.02 and the particle moves 100 * 0.05 = 5 pixels.
    game->stepTimer = 0;
    game->messageTimer = 1;
    game->steering = {true, false};
    game->shots.push_back(Shot{{100, 500}, {0, -520}, true, false, kAuroraGreen});
    game->particles.push_back(Particle{{0, 0}, {100, 0}, kAmber, 0.5f, 0.5f, 3});
    update(*game, 0.05f);
    EXPECT_EQ(game->state, state);
    EXPECT_FLOAT_EQ(game->animTime, 0.02f);
    EXPECT_FLOAT_EQ(game->messageTimer, 0.95f);
    EXPECT_FLOAT_EQ(game->particles[0].pos.x, 5);
    EXPECT_EQ(game->enemies[0].pos.x, 352);
    EXPECT_EQ(game->playerPos.x, 640);
    EXPECT_EQ(game->shots[0].pos.y, 500);
  }
}

TEST(Update, MessageTimerStopsAtZero) {
  auto game = quietWave();
  setMessage(*game, "Treff!");
  runFor(*game, 2.5f);
  EXPECT_EQ(game->messageTimer, 0);
  // The text outlives its timer, so a non-empty message alone does not mean that time is left on
  // it.
  EXPECT_EQ(game->message, "Treff!");
}

} // namespace

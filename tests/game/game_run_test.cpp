#include "game/ship.hpp"
#include "game/update.hpp"
#include "game/wave.hpp"
#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct RunResult {
  int score = 0;
  int bestScore = 0;
  int wave = 0;
  int frames = 0;
  int wavesCleared = 0;
  GameState state = GameState::Menu;
};

// The x of the living enemy column nearest the ship, or the ship's own x when none lives.
float nearestColumnX(const Simulation& game) {
  float best = game.playerPos.x;
  float bestDistance = std::numeric_limits<float>::max();
  for (const Enemy& enemy : game.enemies) {
    const float x = enemy.pos.x + 18;
    if (enemy.alive && std::abs(x - game.playerPos.x) < bestDistance) {
      bestDistance = std::abs(x - game.playerPos.x);
      best = x;
    }
  }
  return best;
}

// The x of an enemy shot about to fall onto the ship, or NaN when none is.
float incomingShotX(const Simulation& game) {
  for (const Shot& shot : game.shots) {
    if (shot.fromEnemy && std::abs(shot.pos.x - game.playerPos.x) < 45 &&
        shot.pos.y > game.playerPos.y - 150 && shot.pos.y < game.playerPos.y) {
      return shot.pos.x;
    }
  }
  return std::numeric_limits<float>::quiet_NaN();
}

void steer(Simulation& game) {
  const float x = game.playerPos.x;
  const float threat = incomingShotX(game);
  if (!std::isnan(threat)) { // step aside, away from the falling shot
    game.steering = {threat >= x, threat < x};
    return;
  }
  const float target = nearestColumnX(game);
  const bool goLeft = target < x - 3;
  const bool goRight = target > x + 3;
  game.steering = {goLeft, goRight};
}

// A simple player: steer under the nearest column and keep firing; the interlude after a
// cleared wave is cut short at once, as Space would.
RunResult playScriptedGame(unsigned seed, int maxFrames) {
  auto game = makeTestSim(seed);
  startNewGame(*game);
  RunResult result;
  while (game->state != GameState::GameOver && result.frames < maxFrames) {
    steer(*game);
    fireShot(*game);
    update(*game, 1.0f / 60);
    ++result.frames;
    if (game->state == GameState::WaveClear) {
      ++result.wavesCleared;
      startWave(*game);
      game->state = GameState::Playing;
    }
  }
  result.score = game->score;
  result.bestScore = game->bestScore;
  result.wave = game->wave;
  result.state = game->state;
  return result;
}

TEST(WholeGame, AScriptedPlayerClearsAWaveAndTheGameEndsReproducibly) {
  constexpr int kMaxFrames = 60 * 60 * 30; // half an hour of play
  const RunResult first = playScriptedGame(1, kMaxFrames);
  EXPECT_GE(first.wavesCleared, 1);
  EXPECT_EQ(first.state, GameState::GameOver);
  EXPECT_GT(first.score, 0);
  EXPECT_EQ(first.bestScore, first.score);
  EXPECT_EQ(first.wave, 1 + first.wavesCleared);

  const RunResult second = playScriptedGame(1, kMaxFrames);
  EXPECT_EQ(second.score, first.score);
  EXPECT_EQ(second.wave, first.wave);
  EXPECT_EQ(second.frames, first.frames);
}

} // namespace

#include "game/frame.hpp"
#include "game/simulation.hpp"
#include "game/wave.hpp"

#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60;
constexpr std::uint32_t kServerState = 0xc0ffee11u;

// The enemies' shots as bit patterns of their positions, to compare two games' fire exactly.
std::vector<std::pair<std::uint32_t, std::uint32_t>> enemyFire(const Simulation& sim) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const Shot& shot : sim.shots) {
    if (shot.fromEnemy) {
      out.emplace_back(std::bit_cast<std::uint32_t>(shot.pos.x), std::bit_cast<std::uint32_t>(shot.pos.y));
    }
  }
  return out;
}

// Both games step the same frames with no input: the ship never fires, so all that differs between
// them is what their generators decide.
void stepBoth(Simulation& a, Simulation& b, std::vector<SimEvent> eventsOfB = {}) {
  runSimulationFrame(a, kFrame, {}, {});
  runSimulationFrame(b, kFrame, {}, eventsOfB);
}

// Ends the wave in both games: every enemy is shot down in the same frame.
void clearWaveOfBoth(Simulation& a, Simulation& b) {
  for (Simulation* sim : {&a, &b}) {
    for (Enemy& enemy : sim->enemies) {
      enemy.alive = false;
    }
  }
  stepBoth(a, b);
  EXPECT_EQ(a.state, GameState::WaveClear);
  while (a.state != GameState::Playing || b.state != GameState::Playing) {
    stepBoth(a, b);
  }
}

// The server's state waits while the current wave goes on, with its enemy fire exactly as without
// it, and takes the generator over when the next wave is laid out, so that wave's fire differs.
TEST(NewRandomState, TakesOverAtTheNextWaveAndNotBefore) {
  auto a = makeTestSim(77);
  auto b = makeTestSim(77);
  startNewGame(*a);
  startNewGame(*b);
  for (int frame = 0; frame < 60; ++frame) {
    stepBoth(*a, *b);
  }
  stepBoth(*a, *b, {newRandomStateEvent(kServerState)});
  EXPECT_EQ(b->pendingRandomState, kServerState);
  int shotsSeen = 0;
  for (int frame = 0; frame < 600 && a->state == GameState::Playing; ++frame) {
    stepBoth(*a, *b);
    ASSERT_EQ(enemyFire(*a), enemyFire(*b)) << "frame " << frame << " of the current wave";
    ASSERT_EQ(a->random.state, b->random.state);
    shotsSeen += static_cast<int>(enemyFire(*a).size());
  }
  ASSERT_GT(shotsSeen, 0);
  ASSERT_EQ(a->state, GameState::Playing);

  clearWaveOfBoth(*a, *b);
  EXPECT_EQ(a->wave, 2);
  EXPECT_EQ(b->random.state, kServerState); // laying out a wave draws nothing
  EXPECT_EQ(b->pendingRandomState, 0u);
  bool fireDiffers = false;
  for (int frame = 0; frame < 600 && !fireDiffers; ++frame) {
    stepBoth(*a, *b);
    fireDiffers = enemyFire(*a) != enemyFire(*b);
  }
  EXPECT_TRUE(fireDiffers);
}

// A state fed in the interlude takes over at the wave that interlude lays out; one left waiting
// when a game was lost is not carried into the next game.
TEST(NewRandomState, BelongsToTheGameItArrivedIn) {
  auto sim = makeTestSim(5);
  startNewGame(*sim);
  sim->state = GameState::WaveClear;
  runSimulationFrame(*sim, kFrame, {}, std::vector{newRandomStateEvent(kServerState), primaryEvent(false)});
  EXPECT_EQ(sim->state, GameState::Playing);
  EXPECT_EQ(sim->random.state, kServerState);

  runSimulationFrame(*sim, kFrame, {}, std::vector{newRandomStateEvent(kServerState + 1)});
  sim->state = GameState::Menu; // lost, and back on the menu
  const std::uint32_t before = sim->random.state;
  startNewGame(*sim);
  EXPECT_EQ(sim->random.state, before);
  EXPECT_EQ(sim->pendingRandomState, 0u);
}

} // namespace

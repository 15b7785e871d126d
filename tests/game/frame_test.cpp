#include "game/frame.hpp"

#include "game/wave.hpp"
#include "support/sim_games.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A wave in progress where nothing moves by itself.
std::unique_ptr<Simulation> quietWave() {
  auto sim = makeTestSim();
  startNewGame(*sim);
  sim->stepTimer = 100;
  sim->enemyFireTimer = 100;
  sim->mothershipTimer = 100;
  return sim;
}

// A frame outside the interlude takes its events, then the steering, then update: a shot fired in
// the frame has already flown, and the ship has moved and run its cooldown down.
TEST(Frame, EventsComeBeforeTheSteeringAndUpdate) {
  auto sim = quietWave();
  const std::vector<SimEvent> events{primaryEvent(false)};
  runSimulationFrame(*sim, 0.05f, {false, true}, events);
  ASSERT_EQ(sim->shots.size(), 1u);
  EXPECT_FLOAT_EQ(sim->shots[0].pos.y, 900 - 10 - 520 * 0.05f);
  EXPECT_FLOAT_EQ(sim->shots[0].pos.x, 640);
  EXPECT_FLOAT_EQ(sim->playerPos.x, 640 + 380 * 0.05f);
  EXPECT_FLOAT_EQ(sim->fireCooldown, 0.35f - 0.05f);
  EXPECT_TRUE(sim->steering.right);
}

// A frame that begins in the interlude runs its step first and then every event by the
// interlude's rules, even when the step has already begun the next wave.
TEST(Frame, TheInterludeStepsBeforeItsEventsAndKeepsItsRules) {
  const struct {
    const char* name;
    float timer;
    std::vector<SimEvent> events;
    GameState state;
    bool laidOut;
    bool focus;
  } cases[] = {
      {"the wave begins, then Escape leaves it",
       2.49f,
       {simEvent(SimEventKind::Back)},
       GameState::Menu,
       true,
       true},
      {"the wave begins, then a lost focus pauses nothing",
       2.49f,
       {simEvent(SimEventKind::FocusLost)},
       GameState::Playing,
       true,
       false},
      {"the mouse does nothing",
       1.0f,
       {simEvent(SimEventKind::PauseToggle)},
       GameState::WaveClear,
       false,
       true},
      {"Space lays out the next wave", 1.0f, {primaryEvent(false)}, GameState::Playing, true, true},
      {"a held Space does not", 1.0f, {primaryEvent(true)}, GameState::WaveClear, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = makeTestSim();
    sim->state = GameState::WaveClear;
    sim->waveClearTimer = c.timer;
    runSimulationFrame(*sim, 0.05f, {true, false}, c.events);
    EXPECT_EQ(sim->state, c.state);
    EXPECT_EQ(sim->enemies.size(), c.laidOut ? 55u : 0u);
    EXPECT_EQ(sim->windowHasFocus, c.focus);
    EXPECT_FALSE(sim->steering.left); // the interlude reads no steering
    EXPECT_FLOAT_EQ(sim->animTime, 0.4f * 0.05f);
  }
}

// Whole games from a seed: the same inputs make the same game, field for field, at every checkpoint.
TEST(Frame, TheSameInputsMakeTheSameGame) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    auto first = makeTestSim(seed);
    auto second = makeTestSim(seed);
    const PlayedGame a = playSeededGame(*first, seed, 20000);
    const PlayedGame b = playSeededGame(*second, seed, 20000);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.checkpoints, b.checkpoints);
    EXPECT_EQ(a.end, b.end);
    auto other = makeTestSim(seed);
    EXPECT_NE(playSeededGame(*other, seed + 100, 20000).end, a.end);
  }
}

// The games above reach what a replay must reproduce: cleared waves, the mothership, pauses, a
// changed field.
TEST(Frame, SeededGamesReachEveryPartOfTheGame) {
  int cleared = 0;
  bool mothership = false;
  bool paused = false;
  bool field = false;
  for (const unsigned seed : {1u, 2u, 3u}) {
    auto sim = makeTestSim(seed);
    const PlayedGame game = playSeededGame(*sim, seed, 20000);
    cleared += game.wavesCleared;
    mothership = mothership || game.mothershipSeen;
    paused = paused || game.pauses;
    field = field || game.fieldChanged;
  }
  EXPECT_GE(cleared, 1);
  EXPECT_TRUE(mothership);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(field);
}

// Nothing the simulation reads lies outside its record: a copy taken mid-game goes on exactly as
// the original, and a game played between the two steps of another changes neither.
TEST(Frame, ACopyGoesOnAsTheOriginal) {
  auto original = makeTestSim(9);
  SeededPlayer player{std::mt19937(9)};
  startNewGame(*original);
  for (int i = 0; i < 900 && gameGoesOn(original->state); ++i) {
    const FrameInput input = player.frame(*original);
    runSimulationFrame(*original, input.dt, input.steering, input.events);
  }
  Simulation copy = *original;
  SeededPlayer copyPlayer = player;
  for (int i = 0; i < 3000; ++i) {
    const FrameInput input = player.frame(*original);
    runSimulationFrame(*original, input.dt, input.steering, input.events);
    auto bystander = makeTestSim(static_cast<unsigned>(i));
    playSeededGame(*bystander, static_cast<unsigned>(i), 5);
    const FrameInput same = copyPlayer.frame(copy);
    runSimulationFrame(copy, same.dt, same.steering, same.events);
  }
  EXPECT_EQ(fingerprint(copy), fingerprint(*original));
}

} // namespace

#include "app/loop.hpp"
#include "audio/sounds.hpp"
#include "game/interlude.hpp"
#include "game/update.hpp"
#include "game/wave.hpp"
#include "support/sim_games.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

namespace {

TEST(LoopTest, FrameTimeIsCappedAtAFiftiethOfASecondWithNoFloor) {
  const struct {
    sf::Int64 microseconds;
    float seconds;
  } cases[] = {{200000, 0.05f}, {50001, 0.05f}, {16667, 0.016667f}, {1, 0.000001f}, {0, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.microseconds);
    EXPECT_FLOAT_EQ(capFrameTime(sf::microseconds(c.microseconds)), c.seconds);
  }
}

// A long frame is played as equal steps within the cap, so that the game's time keeps up with the
// wall clock, up to five steps; a normal frame is one step of its own length.
TEST(LoopTest, ALongFrameIsSplitIntoStepsWithinTheCap) {
  const struct {
    sf::Int64 microseconds;
    int count;
    float dt;
  } cases[] = {{16667, 1, 0.016667f}, {50000, 1, 0.05f},  {50001, 2, 0.0250005f},
               {120000, 3, 0.04f},    {250000, 5, 0.05f}, {1000000, 5, 0.05f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.microseconds);
    const FrameSteps steps = splitFrameTime(sf::microseconds(c.microseconds));
    EXPECT_EQ(steps.count, c.count);
    EXPECT_FLOAT_EQ(steps.dt, c.dt);
  }
}

TEST(LoopTest, EveryStateAdvancesTheClockAndRunsTheMessageDown) {
  for (GameState state : {GameState::Menu, GameState::Playing, GameState::Paused, GameState::GameOver,
                          GameState::NameEntry, GameState::HighScoreTable, GameState::SubmitResult}) {
    SCOPED_TRACE(static_cast<int>(state));
    auto game = makeTestGame();
    game->sim.state = state;
    game->sim.messageTimer = 0.03f;
    update(game->sim, 0.05f);
    EXPECT_FLOAT_EQ(game->sim.animTime, 0.02f);
    EXPECT_EQ(game->sim.messageTimer, 0.0f); // floored, never negative
  }
}

TEST(LoopTest, AFinishedSubmissionIsNoticedByTheNextUpdate) {
  for (bool ok : {true, false}) {
    auto game = makeTestGame();
    game->sim.state = GameState::Submitting;
    advanceFrame(*game, 0.01f);
    EXPECT_EQ(game->sim.state, GameState::Submitting);
    game->submission->outcome.ok = ok;
    game->submission->done.store(true);
    advanceFrame(*game, 0.01f);
    EXPECT_EQ(game->sim.state, ok ? GameState::SubmitResult : GameState::HighScoreTable);
  }
}

TEST(LoopTest, AFinishedSubmissionPicksTheNextScreen) {
  struct Case {
    bool done;
    bool ok;
    GameState next;
  };
  const Case cases[] = {{false, true, GameState::Submitting},
                        {true, true, GameState::SubmitResult},
                        {true, false, GameState::HighScoreTable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.next));
    auto game = makeTestGame();
    game->sim.state = GameState::Submitting;
    game->submission->outcome.ok = c.ok;
    game->submission->done.store(c.done);
    advanceFrame(*game, 0.01f);
    EXPECT_EQ(game->sim.state, c.next);
  }
}

// The sounds a frame's simulation asked for play after it, in that same frame.
TEST(LoopTest, AFramesSoundsPlayAtItsEnd) {
  auto game = makeTestGame();
  buildSounds(*game);
  game->sim.stepTimer = 100;
  startNewGame(game->sim); // lays out the wave and asks for its sound
  const sf::Sound& wave = *game->sounds[static_cast<int>(SoundId::Wave)];
  EXPECT_NE(wave.getStatus(), sf::Sound::Playing);
  runFrame(*game, 0.01f);
  EXPECT_EQ(game->sim.sounds.count, 0);
  const char* drivers = std::getenv("ALSOFT_DRIVERS");
  if (drivers != nullptr && std::string_view(drivers) == "null") { // a device that plays into nothing
    EXPECT_EQ(wave.getStatus(), sf::Sound::Playing);
  }
}

class InterludeTest : public ::testing::Test {
protected:
  void SetUp() override {
    game->sim.waveClearTimer = 0;
    game->sim.state = GameState::WaveClear;
    game->sim.wave = 2;
  }
  std::unique_ptr<Game> game = makeTestGame();
};

TEST_F(InterludeTest, TheNextWaveBeginsOnceCappedTimePassesTwoAndAHalfSeconds) {
  // The same float sum the loop keeps: the first frame strictly above 2.5 s.
  float sum = 0;
  int expectedFrames = 0;
  while (sum <= 2.5f) {
    sum += capFrameTime(sf::seconds(0.2f));
    ++expectedFrames;
  }
  int frames = 0;
  while (game->sim.state == GameState::WaveClear && frames < 100) {
    runWaveClearStep(*game, capFrameTime(sf::seconds(0.2f)));
    ++frames;
  }
  EXPECT_EQ(frames, expectedFrames);
  EXPECT_EQ(game->sim.state, GameState::Playing);
  EXPECT_EQ(game->sim.waveClearTimer, 0.0f);
  EXPECT_EQ(game->sim.enemies.size(), 55u);
  EXPECT_NEAR(game->sim.animTime, 0.4f * 0.05f * static_cast<float>(frames), 1e-4f);
}

TEST_F(InterludeTest, SpaceStartsTheNextWaveAtOnce) {
  game->sim.waveClearTimer = 1.0f;
  handleWaveClearEvent(*game, keyEvent(sf::Keyboard::Space));
  EXPECT_EQ(game->sim.state, GameState::Playing);
  EXPECT_EQ(game->sim.waveClearTimer, 0.0f);
  EXPECT_EQ(game->sim.wave, 2);
  EXPECT_EQ(game->sim.enemies.size(), 55u);
}

TEST_F(InterludeTest, EscapeAbandonsTheGameForTheMenu) {
  game->sim.waveClearTimer = 1.0f;
  handleWaveClearEvent(*game, keyEvent(sf::Keyboard::Escape));
  EXPECT_EQ(game->sim.state, GameState::Menu);
  EXPECT_EQ(game->sim.waveClearTimer, 0.0f);
}

TEST_F(InterludeTest, ASpaceQueuedBehindTheTimeoutLaysOutTheWaveAgain) {
  // The interlude takes its queued events by its own rules even after the
  // timer has already started the wave, so the wave is laid out twice.
  game->sim.waveClearTimer = 2.49f;
  runWaveClearStep(*game, 0.05f);
  ASSERT_EQ(game->sim.state, GameState::Playing);
  game->sim.shots.push_back(Shot{});
  handleWaveClearEvent(*game, keyEvent(sf::Keyboard::Space));
  EXPECT_EQ(game->sim.state, GameState::Playing);
  EXPECT_TRUE(game->sim.shots.empty());
}

// A flood of queued presses: Escape abandons the game whatever came before it, and a Space after it
// starts a wave again; the Spaces between lay out the wave once.
TEST_F(InterludeTest, QueuedSpacesAndEscapesActInTheirOrder) {
  const struct {
    const char* name;
    std::vector<sf::Keyboard::Key> keys;
    GameState state;
    int layouts;
  } cases[] = {
      {"a thousand Spaces", std::vector<sf::Keyboard::Key>(1000, sf::Keyboard::Space), GameState::Playing, 1},
      {"Spaces then Escape",
       {sf::Keyboard::Space, sf::Keyboard::Space, sf::Keyboard::Escape},
       GameState::Menu,
       1},
      {"Space, Escape, Space",
       {sf::Keyboard::Space, sf::Keyboard::Escape, sf::Keyboard::Space},
       GameState::Playing,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game = makeTestGame();
    game->sim.state = GameState::WaveClear;
    runWaveClearStep(*game, 0.01f); // the frame begins
    int layouts = 0;
    for (const sf::Keyboard::Key key : c.keys) {
      game->sim.shots.push_back(Shot{}); // a mark that a layout clears
      handleWaveClearEvent(*game, keyEvent(key));
      handleWaveClearEvent(*game, keyEvent(key, false));
      layouts += game->sim.shots.empty() ? 1 : 0;
    }
    EXPECT_EQ(game->sim.state, c.state);
    EXPECT_EQ(layouts, c.layouts);
  }
}

TEST_F(InterludeTest, FunctionKeysAndTheMouseDoNothing) {
  handleWaveClearEvent(*game, mouseEvent(sf::Mouse::Right));
  handleWaveClearEvent(*game, keyEvent(sf::Keyboard::F11));
  handleWaveClearEvent(*game, keyEvent(sf::Keyboard::H));
  EXPECT_EQ(game->sim.state, GameState::WaveClear);
  EXPECT_FALSE(game->fullscreen);
}

// A frame's window events from a player at the keyboard and the mouse: Space pressed, held and let
// go, now and then Escape, the right button, a key without a meaning, the focus going and coming.
std::vector<sf::Event> playerEvents(std::mt19937& random) {
  const auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
  std::vector<sf::Event> events;
  for (int i = std::uniform_int_distribution<int>(0, 3)(random); i > 0; --i) {
    if (chance(0.6)) {
      events.push_back(keyEvent(sf::Keyboard::Space, chance(0.7)));
    } else if (chance(0.3)) {
      events.push_back(keyEvent(chance(0.5) ? sf::Keyboard::X : sf::Keyboard::Escape, chance(0.5)));
    } else if (chance(0.3)) {
      events.push_back(mouseEvent(chance(0.8) ? sf::Mouse::Right : sf::Mouse::Left));
    } else {
      sf::Event focus{};
      focus.type = chance(0.5) ? sf::Event::LostFocus : sf::Event::GainedFocus;
      events.push_back(focus);
    }
  }
  return events;
}

EventSource listOf(const std::vector<sf::Event>& events) {
  return [&events, next = std::size_t{0}](sf::Event& event) mutable {
    if (next == events.size()) {
      return false;
    }
    event = events[next++];
    return true;
  };
}

// Everything a frame of the live loop hands the simulation is in the frame's input: handed to the
// simulation's own frame function, from the state before the frame, it makes the very same game.
TEST(LoopTest, TheFramesInputAloneMakesTheSameGame) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    auto game = makeTestGame(seed);
    startNewGame(game->sim);
    Simulation alone = game->sim;
    std::mt19937 random(seed);
    int interludes = 0;
    for (int frame = 0; frame < 3000 && gameGoesOn(game->sim.state); ++frame) {
      if (frame % 400 == 399 && game->sim.state == GameState::Playing) {
        for (Simulation* sim : {&game->sim, &alone}) { // the wave is cleared in the next frame
          std::for_each(sim->enemies.begin(), sim->enemies.end(), [](Enemy& enemy) { enemy.alive = false; });
        }
      }
      interludes += game->sim.state == GameState::WaveClear ? 1 : 0;
      const std::vector<sf::Event> events = playerEvents(random);
      // With no window a frame keeps the steering it had: the player's keys are set there (the
      // interlude reads none).
      if (game->sim.state != GameState::WaveClear) {
        game->sim.steering = {std::bernoulli_distribution(0.3)(random),
                              std::bernoulli_distribution(0.3)(random)};
      }
      const float dt = std::uniform_real_distribution<float>(0.001f, kMaxFrameTime)(random);
      advanceFrame(*game, dt, listOf(events));
      const FrameInput& input = game->frameInput;
      runSimulationFrame(alone, input.dt, input.steering, input.events);
      ASSERT_EQ(fingerprint(alone), fingerprint(game->sim)) << "frame " << frame;
    }
    EXPECT_GT(interludes, 0);
  }
}

} // namespace

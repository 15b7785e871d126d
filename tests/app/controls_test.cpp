/*
 * Feeds hand-built pad, keyboard and mouse events to the game's handlers and checks the resulting
 * screen, simulation events and settings. The pad is mostly tested by comparison: the same press
 * is made once as a button and once as its key, each in a fresh game, and the outcomes must match.
 * Steering is tested on a bare PadState without a game. The interlude after a wave has its own
 * handler, so helpers choose between the two handlers by state.
 */
#include "app/controls.hpp"
#include "app/input.hpp"
#include "app/loop.hpp"
#include "app/sound_controls.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pad number defaults to 0; the unplugging test passes others to tell two pads apart.
sf::Event padButton(unsigned button, unsigned pad = 0) {
  sf::Event event{};
  event.type = sf::Event::JoystickButtonPressed;
  event.joystickButton.joystickId = pad;
  event.joystickButton.button = button;
  return event;
}

// Positions use SFML's range of -100 to 100, for the stick and the d-pad axes alike.
sf::Event padMove(sf::Joystick::Axis axis, float position, unsigned pad = 0) {
  sf::Event event{};
  event.type = sf::Event::JoystickMoved;
  event.joystickMove.joystickId = pad;
  event.joystickMove.axis = axis;
  event.joystickMove.position = position;
  return event;
}

sf::Event padPlug(bool connected, unsigned pad = 0) {
  sf::Event event{};
  event.type = connected ? sf::Event::JoystickConnected : sf::Event::JoystickDisconnected;
  event.joystickConnect.joystickId = pad;
  return event;
}

class ControlsTest : public ::testing::Test {
protected:
  // Constructed before each test body, so the directory is in place before a test makes its game.
  ScratchDir scratch; // name entry's score file lands here
};

// What a press left behind: the state and the events the simulation was given.
struct Outcome {
  GameState state;
  std::vector<SimEventKind> events;
  // Member by member, so two presses match only if the state and the whole event list, in order,
  // are the same.
  bool operator==(const Outcome&) const = default;
};

// Makes one press in a new game forced into the given state. The fixed seed and score give both
// halves of a comparison the same start, so a difference can come only from the press.
Outcome pressIn(GameState from, const sf::Event& press) {
  auto game = makeTestGame(7);
  game->sim.state = from;
  game->sim.score = 500;
  // Drops whatever setting up the game may have queued, leaving the events of this press alone.
  game->frameInput.events.clear();
  // The interlude has a separate handler. The cast discards handleEvent's result, because both
  // arms of the conditional must have type void.
  from == GameState::WaveClear ? handleWaveClearEvent(*game, press)
                               : static_cast<void>(handleEvent(*game, press));
  Outcome outcome{game->sim.state, {}};
  for (const SimEvent& event : game->frameInput.events) {
    outcome.events.push_back(event.kind);
  }
  return outcome;
}

// The pad's table is the keys' table: each button does on every screen exactly what its key does,
// down to the events the simulation (and so a replay) receives.
TEST_F(ControlsTest, EachPadButtonDoesWhatItsKeyDoesOnEveryScreen) {
  struct Pair {
    const char* name;
    sf::Event key;
    sf::Event button;
  };
  // Start is paired with a mouse button rather than a key, so its event is built by hand here.
  sf::Event rightButton{};
  rightButton.type = sf::Event::MouseButtonPressed;
  rightButton.mouseButton.button = sf::Mouse::Right;
  const std::vector<Pair> pairs{
      {"south is Space", keyEvent(sf::Keyboard::Space), padButton(kPadSouthButton)},
      {"east is Escape", keyEvent(sf::Keyboard::Escape), padButton(kPadEastButton)},
      {"Start is the right mouse button", rightButton, padButton(kPadStartButton)},
  };
  // NameEntry is left out on purpose: there the keys type or confirm while the pad buttons do
  // nothing, which the next test checks.
  const std::vector<GameState> states{
      GameState::Menu,      GameState::Playing,        GameState::Paused,     GameState::GameOver,
      GameState::WaveClear, GameState::HighScoreTable, GameState::Submitting, GameState::SubmitResult};
  for (const Pair& pair : pairs) {
    for (const GameState state : states) {
      SCOPED_TRACE(std::string(pair.name) + " in state " + std::to_string(static_cast<int>(state)));
      EXPECT_EQ(pressIn(state, pair.button), pressIn(state, pair.key));
    }
  }
  // And the table itself, where it moves the game.
  EXPECT_EQ(pressIn(GameState::Menu, padButton(kPadSouthButton)).state, GameState::Playing);
  // Equality alone would also hold if neither input did anything, so these lines pin the actual
  // moves.
  EXPECT_EQ(pressIn(GameState::Playing, padButton(kPadStartButton)).state, GameState::Paused);
  EXPECT_EQ(pressIn(GameState::Paused, padButton(kPadStartButton)).state, GameState::Playing);
  EXPECT_EQ(pressIn(GameState::HighScoreTable, padButton(kPadEastButton)).state, GameState::Menu);
  EXPECT_EQ(pressIn(GameState::Playing, padButton(kPadSouthButton)).events,
            std::vector<SimEventKind>{SimEventKind::Primary});
  // A button outside the three named ones passes nothing to the simulation.
  EXPECT_EQ(pressIn(GameState::Playing, padButton(5)).events, std::vector<SimEventKind>{});
}

TEST_F(ControlsTest, NameEntryIsTheKeyboardsAndNotesThePad) {
  auto game = makeTestGame();
  game->sim.state = GameState::NameEntry;
  // A score worth listing, so a button that wrongly confirmed or skipped the entry would leave a
  // row in the list.
  game->sim.score = 500;
  for (const unsigned button : {kPadSouthButton, kPadEastButton, kPadStartButton}) {
    handleEvent(*game, padButton(button));
  }
  EXPECT_EQ(game->sim.state, GameState::NameEntry);
  EXPECT_TRUE(game->scores.highScores.empty()) << "a pad button skipped name entry";
  // The press is still noted as pad use although it has no effect on this screen.
  EXPECT_TRUE(game->pad.used);
  // M is a letter here: it types, it does not mute.
  handleEvent(*game, keyEvent(sf::Keyboard::M));
  // SFML reports a typed letter as a key press followed by a text event; the name comes from the
  // text event.
  handleEvent(*game, textEvent('m'));
  EXPECT_EQ(game->playerName, "m");
  EXPECT_FALSE(game->settings.settings.muted);
}

TEST_F(ControlsTest, SoundKeysWorkOnEveryOtherScreen) {
  for (const GameState state : {GameState::Menu, GameState::Playing, GameState::Paused, GameState::WaveClear,
                                GameState::HighScoreTable}) {
    SCOPED_TRACE(static_cast<int>(state));
    auto game = makeTestGame();
    game->sim.state = state;
    game->settings.settings.volume = 50;
    // Presses and releases the key through the handler that belongs to the state, so that no key
    // is left held for the next press.
    const auto press = [&](sf::Keyboard::Key key) {
      state == GameState::WaveClear ? handleWaveClearEvent(*game, keyEvent(key))
                                    : static_cast<void>(handleEvent(*game, keyEvent(key)));
      state == GameState::WaveClear ? handleWaveClearEvent(*game, keyEvent(key, false))
                                    : static_cast<void>(handleEvent(*game, keyEvent(key, false)));
    };
    press(sf::Keyboard::M);
    EXPECT_TRUE(game->settings.settings.muted);
    // Positive means the volume display still has time left to be shown.
    EXPECT_GT(game->volumeShownFor, 0);
    press(sf::Keyboard::Add);
    // One step is 10, from 50 to 60.
    EXPECT_EQ(game->settings.settings.volume, 60);
    press(sf::Keyboard::Hyphen);
    press(sf::Keyboard::Subtract);
    // Hyphen and Subtract both lower the volume: 60 to 50, then 50 to 40. If either did nothing,
    // this would read 50.
    EXPECT_EQ(game->settings.settings.volume, 40);
    EXPECT_EQ(game->sim.state, state) << "a sound key changed the screen";
  }
}

TEST(PadSteering, TheDeadZoneAndItsEdges) {
  struct Case {
    const char* name;
    float stick;
    float dpad;
    bool left;
    bool right;
  };
  // The dead zone's edge already steers, while half a unit inside it does not. The last case
  // pushes the stick right and the d-pad left, and the stick decides.
  const std::vector<Case> cases{
      {"centred", 0, 0, false, false},
      {"just inside left", -kPadDeadZone + 0.5f, 0, false, false},
      {"edge left", -kPadDeadZone, 0, true, false},
      {"full left", -100, 0, true, false},
      {"just inside right", kPadDeadZone - 0.5f, 0, false, false},
      {"edge right", kPadDeadZone, 0, false, true},
      {"d-pad left", 0, -100, true, false},
      {"d-pad right", 0, 100, false, true},
      {"stick wins over d-pad", 100, -100, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PadState pad;
    // The pad is announced before its axes move, in the order a real pad would report them.
    notePadEvent(pad, padPlug(true));
    notePadEvent(pad, padMove(sf::Joystick::X, c.stick));
    notePadEvent(pad, padMove(sf::Joystick::PovX, c.dpad));
    const Steering steering = padSteering(pad);
    EXPECT_EQ(steering.left, c.left);
    EXPECT_EQ(steering.right, c.right);
  }
}

TEST_F(ControlsTest, UnpluggingThePadPausesAGameAndPluggingBreaksNothing) {
  auto game = makeTestGame();
  // Pad 2 rather than 0, so that code assuming the first pad would fail.
  handleEvent(*game, padPlug(true, 2));
  handleEvent(*game, padButton(kPadSouthButton, 2)); // a new game
  ASSERT_EQ(game->sim.state, GameState::Playing);
  handleEvent(*game, padMove(sf::Joystick::X, -100, 2));
  EXPECT_TRUE(padSteering(game->pad).left);
  handleEvent(*game, padPlug(true, 3)); // a second pad: nothing changes
  // The steering pad is still plugged in, so losing the other one must neither pause nor drop the
  // held direction.
  handleEvent(*game, padPlug(false, 3));
  EXPECT_EQ(game->sim.state, GameState::Playing);
  EXPECT_TRUE(padSteering(game->pad).left);

  game->frameInput.events.clear();
  // The stick was last reported at full left and no centring event follows, so the disconnection
  // itself must clear the steering.
  handleEvent(*game, padPlug(false, 2));
  EXPECT_EQ(game->sim.state, GameState::Paused);
  EXPECT_FALSE(padSteering(game->pad).left) << "an unplugged pad still steers";
  // Exactly one event: a replay made from the events then contains the pause too.
  ASSERT_EQ(game->frameInput.events.size(), 1u) << "the pause goes through the simulation's events";

  handleEvent(*game, padPlug(true, 2)); // back again: still paused until the player resumes
  EXPECT_EQ(game->sim.state, GameState::Paused);
  handleEvent(*game, padButton(kPadStartButton, 2));
  EXPECT_EQ(game->sim.state, GameState::Playing);

  // Forces another screen with pad 2 still connected, so the disconnection is a real one and just
  // the state differs.
  game->sim.state = GameState::Menu; // unplugged outside a game: nothing happens
  handleEvent(*game, padPlug(false, 2));
  EXPECT_EQ(game->sim.state, GameState::Menu);
}

} // namespace

/*
 * Takes the window's events one at a time and gives each to whatever the current state lets act on
 * it. handleEvent updates the held keys first, then looks for focus and size changes, then for the
 * pad, and last turns to name entry or the action tables. Events for the simulation go through
 * passToSimulation, which applies them and adds them to frameInput in the same order; the menu and
 * table screens change sim.state directly.
 */
#include "app/input.hpp"

#include "app/config.hpp"
#include "app/controls.hpp"
#include "app/game.hpp"
#include "app/name_typing.hpp"
#include "app/platform.hpp"
#include "app/sound_controls.hpp"
#include "app/trusted_scores.hpp"
#include "app/window.hpp"
#include "game/wave.hpp"
#include "replay/recorder.hpp"
#include "scores/score_file.hpp"
#include "scores/worker.hpp"

#include <utility>

namespace {

// Key codes index keysDown, and SFML reports a key it does not know as -1.
bool validKey(sf::Keyboard::Key key) { return key >= 0 && key < sf::Keyboard::KeyCount; }

// The states in which Space, Escape and the right mouse button are the simulation's to take.
bool simulationTakesKeys(GameState state) {
  return state == GameState::Playing || state == GameState::Paused;
}

void goOnFromGameOver(Game& game) {
  if (qualifiesForList(game.scores.highScores, game.sim.score)) {
    game.playerName.clear();
    game.sim.state = GameState::NameEntry;
    // noteKeyEvent lifts the block when Space is released or the window loses the focus.
    game.spaceTextBlocked = true; // its own text event follows this press
  } else {
    game.sim.state = GameState::HighScoreTable;
  }
}

void pressSpace(Game& game) {
  switch (game.sim.state) {
  case GameState::Menu:
    // Recorded from here: the start state, then this frame's later events.
    beginRecording(game.recorder, game.sim, game.frameInput.events.size());
    // Must come after beginRecording, which is handed the simulation as it stood before the new
    // game changed it.
    startNewGame(game.sim);
    askForSession(game);
    break;
  case GameState::GameOver: goOnFromGameOver(game); break;
  case GameState::HighScoreTable:
  case GameState::SubmitResult: game.sim.state = GameState::Menu; break;
  default: break;
  }
}

void pressEscape(Game& game) {
  switch (game.sim.state) {
  case GameState::Menu:
  // Escape during Submitting quits without waiting for the answer.
  case GameState::Submitting: game.window.close(); break;
  case GameState::GameOver:
  case GameState::HighScoreTable:
  case GameState::SubmitResult: game.sim.state = GameState::Menu; break;
  // Playing and Paused never get here, since pressAction passes their Back to the simulation, and
  // name entry handles Escape itself.
  default: break;
  }
}

void toggleFullscreenOncePerFrame(Game& game) {
  // exchange gives the old flag and sets it in one step, so the first press in a frame gets
  // through and later ones do not.
  if (!std::exchange(game.modeSwitchedThisFrame, true)) {
    setFullscreen(game, !game.fullscreen);
    Settings changed = game.settings.settings;
    // Taken from the game after the switch, so the stored setting is the mode setFullscreen left,
    // not the one asked for.
    changed.fullscreen = game.fullscreen;
    changeSettings(game.settings, changed);
  }
}

void openWebSiteOncePerFrame(Game& game) {
  if (!std::exchange(game.siteOpenedThisFrame, true)) {
    openWebSite(kSiteUrl);
  }
}

void pressRightButton(Game& game) {
  if (simulationTakesKeys(game.sim.state)) {
    passToSimulation(game, simEvent(SimEventKind::PauseToggle), EventRules::Usual);
  }
}

// Primary and Back of a game in progress go to the simulation; a held Primary keeps firing there.
// Every other action acts once per press.
void pressAction(Game& game, Action action, bool repeat) {
  const bool simulationTakes = simulationTakesKeys(game.sim.state);
  // Tested before repeats are dropped, so that a held key reaches the simulation marked as a
  // repeat. Elsewhere a held Space must not count again, or it would run from the game-over screen
  // through the table and the menu into a new game.
  if (action == Action::Primary && simulationTakes) {
    passToSimulation(game, primaryEvent(repeat), EventRules::Usual);
    return;
  }
  if (repeat) {
    return;
  }
  switch (action) {
  case Action::None: break;
  case Action::Primary: pressSpace(game); break;
  case Action::Back:
    simulationTakes ? passToSimulation(game, simEvent(SimEventKind::Back), EventRules::Usual)
                    : pressEscape(game);
    break;
  case Action::PauseToggle: pressRightButton(game); break;
  case Action::HighScores:
    if (game.sim.state == GameState::Menu) {
      game.sim.state = GameState::HighScoreTable;
    }
    break;
  case Action::ToggleFullscreen: toggleFullscreenOncePerFrame(game); break;
  case Action::OpenSite: openWebSiteOncePerFrame(game); break;
  case Action::ToggleMute:
  case Action::VolumeDown:
  case Action::VolumeUp: adjustSound(game, action); break;
  }
}

// The window system reports a lost and regained focus for every new window (F11 makes one): until
// the new window has gained its focus, and while it still holds it, no focus is lost.
bool focusReallyLost(const Game& game) { return !game.windowIsNew && !game.window.hasFocus(); }

void handleNameEntry(Game& game, const sf::Event& event, bool repeat) {
  if (event.type == sf::Event::TextEntered) {
    // Repeats are not filtered here: a held letter goes on typing, while Enter and Escape below
    // act once per press.
    typeIntoName(game.playerName, event.text.unicode, game.spaceTextBlocked);
  } else if (event.type == sf::Event::KeyPressed && !repeat) {
    // Without a name to send, Enter does nothing and the entry stays open.
    const std::optional<std::string> name =
        event.key.code == sf::Keyboard::Return ? nameToSend(game.playerName) : std::nullopt;
    if (name) {
      game.playerName = *name;
      confirmName(game); // records the score, then sends it
    } else if (event.key.code == sf::Keyboard::Escape) {
      addScore(game.scores, "Anonym", game.sim.score);
      keepNamedGame(game.replays, "Anonym", game.scores.highScores);
      game.sim.state = GameState::HighScoreTable;
    }
  }
}

} // namespace

void passToSimulation(Game& game, const SimEvent& event, EventRules rules) {
  if (rules == EventRules::Interlude) {
    applyInterludeEvent(game.sim, event);
  } else {
    applyEvent(game.sim, event);
  }
  game.frameInput.events.push_back(event);
}

void passFieldSize(Game& game, EventRules rules) {
  const sf::Vector2u size = windowFieldSize(game);
  // The size comes from the window and not from the event, so a Resized event that leaves the
  // field's size as it was passes nothing on.
  if (game.window.isOpen() &&
      sf::Vector2f(static_cast<float>(size.x), static_cast<float>(size.y)) != game.sim.field) {
    passToSimulation(game, fieldResizedEvent(size.x, size.y), rules);
  }
}

bool passWindowChange(Game& game, const sf::Event& event, EventRules rules) {
  switch (event.type) {
  case sf::Event::LostFocus:
    if (focusReallyLost(game)) {
      passToSimulation(game, simEvent(SimEventKind::FocusLost), rules);
    }
    // True even when the loss was not real: the event is dealt with and must not be looked at
    // further.
    return true;
  case sf::Event::GainedFocus:
    passToSimulation(game, simEvent(SimEventKind::FocusGained), rules);
    return true;
  case sf::Event::Resized: passFieldSize(game, rules); return true;
  default: return false;
  }
}

void pauseForLostPad(Game& game, EventRules rules) {
  // PauseToggle works both ways, so it is sent only from Playing; in a paused game it would resume
  // play.
  if (game.sim.state == GameState::Playing && rules == EventRules::Usual) {
    passToSimulation(game, simEvent(SimEventKind::PauseToggle), rules);
  }
}

void confirmName(Game& game) {
  // Without a worker nothing would ever leave Submitting; the score is stored already.
  const bool sending = startSubmission(game.scores, game.submission, game.playerName, game.sim.score,
                                       std::move(game.trust.upload));
  // Comes after startSubmission, so that the list passed on already holds the new score.
  keepNamedGame(game.replays, game.playerName, game.scores.highScores);
  game.sim.state = sending ? GameState::Submitting : GameState::HighScoreTable;
  game.submissionFailed = !sending;
}

bool noteKeyEvent(Game& game, const sf::Event& event) {
  if (event.type == sf::Event::KeyPressed && validKey(event.key.code)) {
    // A press of a key already marked as down is a repeat: the first H gives false, and the next
    // gives true unless a release came between them.
    const bool repeat = game.keysDown[event.key.code];
    game.keysDown[event.key.code] = true;
    return repeat;
  }
  if (event.type == sf::Event::KeyReleased && validKey(event.key.code)) {
    game.keysDown[event.key.code] = false;
    if (event.key.code == sf::Keyboard::Space) {
      game.spaceTextBlocked = false;
    }
  } else if (event.type == sf::Event::LostFocus) {
    // Releases that happen while another window has the keyboard are not reported here. A key left
    // marked as down would make its next real press look like a repeat.
    game.keysDown.fill(false);
    game.spaceTextBlocked = false;
  } else if (event.type == sf::Event::GainedFocus) {
    // Keys pressed or released while another window had the keyboard are read anew.
    game.windowIsNew = false;
    resyncHeldKeys(game);
  }
  return false;
}

bool handleEvent(Game& game, const sf::Event& event) {
  if (event.type == sf::Event::Closed) {
    game.window.close();
    return false;
  }
  // Runs before every return below except the one for a close, so the held-key table stays right
  // in each state and also sees the focus events.
  const bool repeat = noteKeyEvent(game, event);
  if (passWindowChange(game, event, EventRules::Usual)) {
    return true;
  }
  // True only when the pad in use was unplugged. Its other events are noted, and button presses go
  // on to the branches below.
  if (notePadEvent(game.pad, event)) {
    pauseForLostPad(game, EventRules::Usual);
    return true;
  }
  if (game.sim.state == GameState::NameEntry) {
    // During name entry a pad button is only remembered as used; it triggers no action.
    game.pad.used = game.pad.used || event.type == sf::Event::JoystickButtonPressed;
    handleNameEntry(game, event, repeat);
  } else if (event.type == sf::Event::KeyPressed) {
    pressAction(game, actionForKey(event.key.code), repeat);
  } else if (event.type == sf::Event::MouseButtonPressed && event.mouseButton.button == sf::Mouse::Right) {
    pressAction(game, Action::PauseToggle, false);
  } else if (event.type == sf::Event::JoystickButtonPressed) {
    game.pad.used = true;
    // Never a repeat, because SFML reports a held button once.
    pressAction(game, actionForPadButton(event.joystickButton.button), false);
  }
  return true;
}

void handleEvents(Game& game, const EventSource& events) {
  game.modeSwitchedThisFrame = false;
  game.siteOpenedThisFrame = false;
  sf::Event event;
  while (events(event)) {
    // After a close the remaining events are left unread.
    if (!handleEvent(game, event)) {
      return;
    }
  }
}

void handleEvents(Game& game) { handleEvents(game, windowEvents(game)); }

EventSource windowEvents(Game& game) {
  // The function holds a reference to the game and must not outlive it.
  return [&game](sf::Event& event) { return game.window.pollEvent(event); };
}

Steering pollSteering(const Game& game) {
  using sf::Keyboard;
  // The keyboard's state is the whole desktop's: keys meant for another window steer nothing.
  if (!game.window.hasFocus()) {
    // This stops the pad as well, whose stored position would otherwise steer a game in the
    // background.
    return {};
  }
  const Steering keys{Keyboard::isKeyPressed(Keyboard::Left) || Keyboard::isKeyPressed(Keyboard::A),
                      Keyboard::isKeyPressed(Keyboard::Right) || Keyboard::isKeyPressed(Keyboard::D)};
  return combinedSteering(keys, padSteering(game.pad));
}

#include "app/loop.hpp"

#include "app/controls.hpp"
#include "app/game.hpp"
#include "app/input.hpp"
#include "app/sound_controls.hpp"
#include "app/trusted_scores.hpp"
#include "audio/sounds.hpp"
#include "game/interlude.hpp"
#include "render/frame.hpp"
#include "replay/recorder.hpp"

#include <SFML/System/Clock.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// What the simulation will have consumed in this frame, from nothing.
void beginFrameInput(Game& game, float dt) {
  game.frameInput.dt = dt;
  game.frameInput.steering = game.sim.steering;
  game.frameInput.events.clear();
}

// The recorder sees what the simulation consumed in the frame and the state it left; a game whose
// window closed is not finished and is not kept.
void recordTheFrame(Game& game) {
  if (!game.window.isOpen()) {
    abandonRecording(game.recorder);
  } else if (recordFrame(game.recorder, game.frameInput, game.sim) == RecordResult::Finished) {
    uploadLostGame(game, game.recorder.replay);
    keepFinishedGame(game.replays, std::move(game.recorder.replay));
  }
}

} // namespace

float capFrameTime(sf::Time elapsed) {
  return std::min(static_cast<float>(elapsed.asMicroseconds()) / 1000000.0f, kMaxFrameTime);
}

void handleWaveClearEvent(Game& game, const sf::Event& event) {
  if (event.type == sf::Event::Closed) {
    game.window.close();
    return;
  }
  const bool repeat = noteKeyEvent(game, event);
  notePadEvent(game.pad, event);
  if (passWindowChange(game, event, EventRules::Interlude)) {
    return;
  }
  Action action = Action::None;
  if (event.type == sf::Event::KeyPressed) {
    action = actionForKey(event.key.code);
  } else if (event.type == sf::Event::JoystickButtonPressed) {
    action = actionForPadButton(event.joystickButton.button);
  }
  // Only Primary, Back and the sound mean anything here; function keys and the mouse do nothing.
  if (action == Action::Primary) {
    passToSimulation(game, primaryEvent(repeat), EventRules::Interlude);
  } else if (action == Action::Back && !repeat) {
    passToSimulation(game, simEvent(SimEventKind::Back), EventRules::Interlude);
  } else if ((action == Action::ToggleMute || action == Action::VolumeDown || action == Action::VolumeUp) &&
             !repeat) {
    adjustSound(game, action);
  }
}

void runWaveClearStep(Game& game, float dt, const EventSource& events) {
  stepInterlude(game.sim, dt);
  feedSessionState(game, EventRules::Interlude);
  // Every queued event is taken by the interlude's rules, even after it ended.
  sf::Event event;
  while (events(event)) {
    handleWaveClearEvent(game, event);
  }
}

void runWaveClearStep(Game& game, float dt) { runWaveClearStep(game, dt, windowEvents(game)); }

void noteSubmissionOutcome(Game& game) {
  const SubmitOutcome& outcome = game.submission->outcome;
  if (outcome.ok) {
    game.sim.state = GameState::SubmitResult;
    return;
  }
  // The score is in the local list already; the table says so, the terminal says why.
  game.submissionFailed = true;
  std::fprintf(stderr, "frostlyn: the score was not sent: %s; it is kept in the local list\n",
               outcome.failure.c_str());
  game.sim.state = GameState::HighScoreTable;
}

void checkSubmission(Game& game) {
  if (game.sim.state == GameState::Submitting && game.submission->done.load()) {
    noteSubmissionOutcome(game);
  }
}

void advanceFrame(Game& game, float dt, const EventSource& events) {
  beginFrameInput(game, dt);
  game.volumeShownFor = std::max(0.0f, game.volumeShownFor - dt);
  if (game.sim.state == GameState::WaveClear) {
    runWaveClearStep(game, dt, events);
  } else {
    feedSessionState(game, EventRules::Usual);
    handleEvents(game, events);
    if (game.window.isOpen()) {
      game.frameInput.steering = pollSteering(game);
    }
    checkSubmission(game);
    // The offline line belongs to the one visit to the table after the failure.
    game.submissionFailed = game.submissionFailed && game.sim.state == GameState::HighScoreTable;
    steerAndUpdate(game.sim, game.frameInput.steering, dt);
  }
  recordTheFrame(game);
}

void advanceFrame(Game& game, float dt) { advanceFrame(game, dt, windowEvents(game)); }

FrameSteps splitFrameTime(sf::Time elapsed) {
  const float seconds = static_cast<float>(elapsed.asMicroseconds()) / 1000000.0f;
  if (seconds <= kMaxFrameTime) {
    return {1, seconds};
  }
  const int count = std::min(kMaxFrameSteps, static_cast<int>(std::ceil(seconds / kMaxFrameTime)));
  return {count, std::min(seconds / static_cast<float>(count), kMaxFrameTime)};
}

void runFrame(Game& game, float dt) {
  advanceFrame(game, dt);
  playRequestedSounds(game);
  drawFrame(game);
}

void runMainLoop(Game& game) {
  sf::Clock clock;
  while (game.window.isOpen()) {
    const FrameSteps steps = splitFrameTime(clock.restart());
    // Each step is a frame of the simulation and of the replay; only the last is drawn.
    for (int step = 1; step < steps.count && game.window.isOpen(); ++step) {
      advanceFrame(game, steps.dt);
      playRequestedSounds(game);
    }
    runFrame(game, steps.dt);
  }
}

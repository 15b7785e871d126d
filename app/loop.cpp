#include "app/loop.hpp"

#include "app/game.hpp"
#include "app/input.hpp"
#include "app/trusted_scores.hpp"
#include "audio/sounds.hpp"
#include "game/interlude.hpp"
#include "render/frame.hpp"
#include "replay/recorder.hpp"

#include <SFML/System/Clock.hpp>

#include <algorithm>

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
  if (passWindowChange(game, event, EventRules::Interlude) || event.type != sf::Event::KeyPressed) {
    return;
  }
  // Only Space and Escape mean anything here; function keys and the mouse do nothing.
  if (event.key.code == sf::Keyboard::Space) {
    passToSimulation(game, primaryEvent(repeat), EventRules::Interlude);
  } else if (event.key.code == sf::Keyboard::Escape && !repeat) {
    passToSimulation(game, simEvent(SimEventKind::Back), EventRules::Interlude);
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

void checkSubmission(Game& game) {
  if (game.sim.state == GameState::Submitting && game.submission->done.load()) {
    game.sim.state = game.submission->outcome.ok ? GameState::SubmitResult : GameState::HighScoreTable;
  }
}

void advanceFrame(Game& game, float dt, const EventSource& events) {
  beginFrameInput(game, dt);
  if (game.sim.state == GameState::WaveClear) {
    runWaveClearStep(game, dt, events);
  } else {
    feedSessionState(game, EventRules::Usual);
    handleEvents(game, events);
    if (game.window.isOpen()) {
      game.frameInput.steering = pollSteering(game);
    }
    checkSubmission(game);
    steerAndUpdate(game.sim, game.frameInput.steering, dt);
  }
  recordTheFrame(game);
}

void advanceFrame(Game& game, float dt) { advanceFrame(game, dt, windowEvents(game)); }

void runFrame(Game& game, float dt) {
  advanceFrame(game, dt);
  playRequestedSounds(game);
  drawFrame(game);
}

void runMainLoop(Game& game) {
  sf::Clock clock;
  while (game.window.isOpen()) {
    runFrame(game, capFrameTime(clock.restart()));
  }
}

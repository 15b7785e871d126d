#include "game/events.hpp"

#include "game/carry.hpp"
#include "game/interlude.hpp"
#include "game/ship.hpp"
#include "game/simulation.hpp"

#include <utility>

namespace {

void togglePause(Simulation& sim) {
  if (sim.state == GameState::Playing) {
    sim.state = GameState::Paused;
  } else if (sim.state == GameState::Paused) {
    sim.state = GameState::Playing;
  }
}

void pressPrimary(Simulation& sim, bool repeat) {
  // A held key keeps firing; it resumes a paused game only with a new press.
  if (sim.state == GameState::Playing) {
    fireShot(sim);
  } else if (sim.state == GameState::Paused && !repeat) {
    sim.state = GameState::Playing;
  }
}

void resize(Simulation& sim, const SimEvent& event) {
  resizeField(sim, {static_cast<float>(event.width), static_cast<float>(event.height)});
}

// A game loses the player's attention with the focus and waits, paused, for the player to resume.
void loseFocus(Simulation& sim) {
  sim.windowHasFocus = false;
  if (sim.state == GameState::Playing) {
    sim.state = GameState::Paused;
  }
}

// Space lays out the next wave once per frame: more Spaces queued in the same frame would lay out
// the same wave again.
void pressPrimaryInInterlude(Simulation& sim, bool repeat) {
  if (!repeat && !std::exchange(sim.waveLaidOutThisFrame, true)) {
    beginNextWave(sim);
  }
}

// The game is abandoned without a name entry.
void leaveInterlude(Simulation& sim) {
  sim.waveClearTimer = 0;
  sim.state = GameState::Menu;
  sim.waveLaidOutThisFrame = false;
}

} // namespace

void applyEvent(Simulation& sim, const SimEvent& event) {
  switch (event.kind) {
  case SimEventKind::Primary: pressPrimary(sim, event.repeat); break;
  case SimEventKind::Back:
  case SimEventKind::PauseToggle: togglePause(sim); break;
  case SimEventKind::FocusLost: loseFocus(sim); break;
  case SimEventKind::FocusGained: sim.windowHasFocus = true; break;
  case SimEventKind::FieldResized: resize(sim, event); break;
  case SimEventKind::NewRandomState: sim.pendingRandomState = event.randomState; break;
  }
}

void applyInterludeEvent(Simulation& sim, const SimEvent& event) {
  switch (event.kind) {
  case SimEventKind::Primary: pressPrimaryInInterlude(sim, event.repeat); break;
  case SimEventKind::Back: leaveInterlude(sim); break;
  case SimEventKind::PauseToggle: break; // the mouse has no say in the interlude
  case SimEventKind::FocusLost: sim.windowHasFocus = false; break;
  case SimEventKind::FocusGained: sim.windowHasFocus = true; break;
  case SimEventKind::FieldResized: resize(sim, event); break;
  case SimEventKind::NewRandomState: sim.pendingRandomState = event.randomState; break;
  }
}

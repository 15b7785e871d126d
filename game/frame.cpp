/*
 * Routes a frame by the state it begins in, tested once, so an event that changes the state midway
 * doesn't switch the frame to the other path.
 */
#include "game/frame.hpp"

#include "game/interlude.hpp"
#include "game/update.hpp"

void steerAndUpdate(Simulation& sim, Steering steering, float dt) {
  sim.steering = steering;
  update(sim, dt);
}

void runSimulationFrame(Simulation& sim, float dt, Steering steering, std::span<const SimEvent> events) {
  if (sim.state == GameState::WaveClear) {
    stepInterlude(sim, dt);
    for (const SimEvent& event : events) {
      applyInterludeEvent(sim, event);
    }
    return;
  }
  for (const SimEvent& event : events) {
    applyEvent(sim, event);
  }
  steerAndUpdate(sim, steering, dt);
}

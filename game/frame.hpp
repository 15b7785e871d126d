#pragma once

#include "game/events.hpp"
#include "game/simulation.hpp"

#include <span>
#include <vector>

// The longest time one frame may advance the game; a slower frame counts as this long.
inline constexpr float kMaxFrameTime = 0.05f;

// Everything one frame hands the simulation besides its record.
struct FrameInput {
  float dt = 0;                 // seconds, at most kMaxFrameTime
  Steering steering;            // the direction keys as the frame read them
  std::vector<SimEvent> events; // in the order the input handler passed them on
};

// One whole frame of the simulation from everything it consumes besides its record: the frame's
// time dt (seconds, at most kMaxFrameTime), the direction keys as the frame read them and the
// events the input handler passed on, in their order. A frame that begins in WaveClear runs the
// interlude's step and then its events by the interlude's rules; any other frame takes its events,
// then the steering, then update. The application's main loop runs its frames through the same
// functions in the same order, so the same inputs make the same game.
void runSimulationFrame(Simulation& sim, float dt, Steering steering, std::span<const SimEvent> events);

// The steering of the frame, then update: the end of every frame outside the interlude.
void steerAndUpdate(Simulation& sim, Steering steering, float dt);

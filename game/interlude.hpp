#pragma once

struct Simulation;

// The pause between a cleared wave and the next, which runs in place of the events and update in
// every frame that begins in WaveClear.
inline constexpr float kInterludeSeconds = 2.5f;

// The interlude's own step: the clocks and the particles move on, and once more than 2.5 seconds
// have passed the next wave begins.
void stepInterlude(Simulation& sim, float dt);

// Lays out the next wave and plays it; a wave begun while the player is in another window waits,
// paused.
void beginNextWave(Simulation& sim);

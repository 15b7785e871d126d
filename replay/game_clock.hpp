#pragma once

// Game time as the sum of the frames' dt, and when the next checkpoint falls due. The recorder and
// the verifier count it the same way, so they take their hashes after the same frames.
struct GameClock {
  double seconds = 0;
  double nextCheckpoint = 0; // set by the first advance
};

// Adds one frame's dt; true when a checkpoint is due after this frame.
bool advanceGameClock(GameClock& clock, float dt);

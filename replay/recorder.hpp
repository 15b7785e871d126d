#pragma once

#include "game/frame.hpp"
#include "replay/frame_codec.hpp"
#include "replay/game_clock.hpp"
#include "replay/replay.hpp"

#include <cstddef>

struct Simulation;

// Records a game while it is played: nothing it does changes the simulation.
struct ReplayRecorder {
  bool recording = false;
  std::size_t eventsBeforeStart = 0; // the start frame's events the menu took, before the game began
  Replay replay;
  TimeContext time;
  GameClock clock;
};

// What the frame just recorded meant.
enum class RecordResult {
  Idle,      // no game being recorded
  Recording, // the game goes on
  Finished,  // the game was lost in this frame: the recorder's replay holds it whole
  Abandoned, // left for the menu from the interlude, or longer than any real game: dropped
};

// A game starts in `sim`, whose start-up frame has passed `eventsBefore` events so far; call it
// just before startNewGame.
void beginRecording(ReplayRecorder& recorder, const Simulation& sim, std::size_t eventsBefore);

// After every frame: what the simulation consumed in it, and the state it left.
RecordResult recordFrame(ReplayRecorder& recorder, const FrameInput& input, const Simulation& after);

// The game no longer runs (its window was closed): nothing is kept.
void abandonRecording(ReplayRecorder& recorder);

/*
 * Plays a recorded game again by feeding its decoded frames to the simulation, and holds the
 * result against the file. A frame is decoded, run, added to the game clock, checked for progress
 * and, when due, hashed against the next checkpoint; the first failure ends the run. The steps
 * share one Run, and verifyReplay returns through finish, which reports how far the game got.
 * Score, wave and time are compared with the header only after the last frame.
 */
#include "replay/verify.hpp"

#include "game/frame.hpp"
#include "game/simulation.hpp"
#include "game/sound_requests.hpp"
#include "game/state_hash.hpp"
#include "game/wave.hpp"
#include "replay/frame_codec.hpp"
#include "replay/game_clock.hpp"
#include "replay/start_state.hpp"

#include <cmath>

namespace {

// verifyReplay fills this by position, so a new field changes that list too.
struct Run {
  Simulation sim;
  FrameDecoder decoder;
  GameClock clock;
  // The number of checkpoints reached so far, and so the index of the next.
  std::size_t nextCheckpoint = 0;
  FrameInput frame;
  std::optional<std::uint32_t> sessionRandomState;
  double sessionEventSeconds = 0;
};

// Must run before the clock takes this frame's dt, so that the time noted is the frame's start.
// Should several such events come, the last one counts.
void noteSessionEvent(Run& run) {
  for (const SimEvent& event : run.frame.events) {
    if (event.kind == SimEventKind::NewRandomState) {
      run.sessionRandomState = event.randomState;
      run.sessionEventSeconds = run.clock.seconds;
    }
  }
}

std::string checkCheckpoint(Run& run, const Replay& replay, std::uint32_t frame, bool due) {
  if (!due) {
    return {};
  }
  const std::size_t index = run.nextCheckpoint++;
  if (index >= replay.checkpoints.size() || replay.checkpoints[index].frame != frame) {
    return "checkpoint " + std::to_string(index + 1) + " missing at frame " + std::to_string(frame);
  }
  if (replay.checkpoints[index].hash != hashSimulation(run.sim)) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", run.clock.seconds);
    return "checkpoint " + std::to_string(index + 1) + " (frame " + std::to_string(frame) + ", " + seconds +
           " s of game time) does not match";
  }
  return {};
}

// The game must go on until its last frame and be lost in exactly that one.
std::string checkProgress(const Simulation& sim, std::uint32_t frame, std::uint32_t frames) {
  // Frames count from 0: of 100 frames, the last is 99.
  const bool last = frame + 1 == frames;
  if (sim.state == GameState::Menu) {
    return "the game is left for the menu at frame " + std::to_string(frame);
  }
  if (sim.state == GameState::GameOver && !last) {
    return "the game is lost at frame " + std::to_string(frame) + ", before its last";
  }
  if (sim.state != GameState::GameOver && last) {
    return "the game is not lost by its last frame";
  }
  return {};
}

// The frames argument is the number played: a frame that fails to decode is not counted, one that
// runs and then does not match is.
VerifyResult finish(const Run& run, std::uint32_t frames, Verdict verdict, std::string reason) {
  // Taken over: the state arrived and no longer waits for a wave.
  const bool used = run.sessionRandomState.has_value() && run.sim.pendingRandomState == 0;
  return {verdict,           std::move(reason),      run.sim.score, run.sim.wave,           frames,
          run.clock.seconds, run.sessionRandomState, used,          run.sessionEventSeconds};
}

std::string compareWithHeader(const Run& run, const ReplayHeader& header) {
  if (run.sim.score != header.score) {
    return "the frames reach a score of " + std::to_string(run.sim.score) + ", not " +
           std::to_string(header.score);
  }
  if (run.sim.wave != header.waves) {
    return "the frames reach wave " + std::to_string(run.sim.wave) + ", not " + std::to_string(header.waves);
  }
  // Rounded, since a sum of 1.234567 s may be held as slightly less, which a plain cast would cut
  // to 1234566.
  if (static_cast<std::uint64_t>(std::llround(run.clock.seconds * 1e6)) != header.gameMicroseconds) {
    return "the frames' game time differs from the header's";
  }
  return {};
}

} // namespace

Simulation startingSimulation(const Replay& replay) {
  Simulation sim = simulationFrom(replay.start);
  startNewGame(sim);
  return sim;
}

VerifyResult verifyReplay(const Replay& replay) {
  Run run{startingSimulation(replay), startDecoding(replay.frames), {}, 0, {}, std::nullopt, 0};
  if (std::string reason = checkStartState(replay.start); !reason.empty()) {
    return finish(run, 0, Verdict::Invalid, reason);
  }
  const std::uint32_t frames = replay.header.frames;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    if (std::string reason = decodeFrame(run.decoder, run.frame); !reason.empty()) {
      return finish(run, frame, Verdict::Invalid, "frame " + std::to_string(frame) + ": " + reason);
    }
    noteSessionEvent(run);
    runSimulationFrame(run.sim, run.frame.dt, run.frame.steering, run.frame.events);
    // The clock call stands first because || skips its right side once the left is true: the other
    // way round, the last frame's dt would not be added and the time could miss the header's.
    const bool due = advanceGameClock(run.clock, run.frame.dt) || frame + 1 == frames;
    std::string reason = checkProgress(run.sim, frame, frames);
    if (reason.empty()) {
      reason = checkCheckpoint(run, replay, frame, due);
    }
    if (!reason.empty()) {
      return finish(run, frame + 1, Verdict::DoesNotMatch, reason);
    }
    clearSoundRequests(run.sim.sounds); // the game plays them after the frame, once its hash is taken
  }
  if (!decodingFinished(run.decoder) || run.nextCheckpoint != replay.checkpoints.size()) {
    return finish(run, frames, Verdict::Invalid, "more data after the last frame");
  }
  std::string reason = compareWithHeader(run, replay.header);
  return finish(run, frames, reason.empty() ? Verdict::Matches : Verdict::DoesNotMatch, reason);
}

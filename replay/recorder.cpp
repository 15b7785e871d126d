/*
 * Records one game as a start state, encoded frames and periodic state hashes. beginRecording
 * takes the start state, recordFrame then runs after each simulated frame, and the header is
 * filled in only when the game is lost. Abandoning resets everything, including the replay.
 */
#include "replay/recorder.hpp"

#include "game/rules_version.hpp"
#include "game/simulation.hpp"
#include "game/state_hash.hpp"
#include "replay/replay_file.hpp"
#include "replay/start_state.hpp"

#include <cmath>
#include <span>

namespace {

void finishHeader(ReplayRecorder& recorder, const Simulation& sim) {
  ReplayHeader& header = recorder.replay.header;
  header.formatVersion = kReplayFormatVersion;
  header.rulesVersion = kRulesVersion;
  header.score = sim.score;
  header.waves = sim.wave;
  header.frames = static_cast<std::uint32_t>(recorder.replay.frames.flags.size());
  header.gameMicroseconds = static_cast<std::uint64_t>(std::llround(recorder.clock.seconds * 1e6));
}

} // namespace

void beginRecording(ReplayRecorder& recorder, const Simulation& sim, std::size_t eventsBefore) {
  recorder = ReplayRecorder{};
  recorder.recording = true;
  recorder.eventsBeforeStart = eventsBefore;
  recorder.replay.start = takeStartState(sim);
}

RecordResult recordFrame(ReplayRecorder& recorder, const FrameInput& input, const Simulation& after) {
  if (!recorder.recording) {
    return RecordResult::Idle;
  }
  // Events handled before the start state was taken are already part of it, so the first frame
  // leaves them out. The minimum keeps subspan within the list.
  const std::span<const SimEvent> events =
      std::span(input.events).subspan(std::min(recorder.eventsBeforeStart, input.events.size()));
  recorder.eventsBeforeStart = 0;
  encodeFrame(recorder.replay.frames, recorder.time, input.dt, input.steering, events);
  const auto frame = static_cast<std::uint32_t>(recorder.replay.frames.flags.size() - 1);
  const bool lost = after.state == GameState::GameOver;
  // The clock comes first so that it advances on the losing frame too; that frame gets a
  // checkpoint even when none is due.
  if (advanceGameClock(recorder.clock, input.dt) || lost) {
    recorder.replay.checkpoints.push_back({frame, hashSimulation(after)});
  }
  // Tested before the loss, so a game that ends on the frame reaching the limit is abandoned as
  // well.
  if (after.state == GameState::Menu || frame + 1 >= kMaxReplayFrames) {
    abandonRecording(recorder);
    return RecordResult::Abandoned;
  }
  if (!lost) {
    return RecordResult::Recording;
  }
  finishHeader(recorder, after);
  recorder.recording = false;
  return RecordResult::Finished;
}

void abandonRecording(ReplayRecorder& recorder) { recorder = ReplayRecorder{}; }

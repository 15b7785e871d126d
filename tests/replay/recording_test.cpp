#include "game/state_hash.hpp"
#include "replay/replay_file.hpp"
#include "replay/start_state.hpp"
#include "replay/verify.hpp"
#include "support/replay_games.hpp"

#include <gtest/gtest.h>

namespace {

// --- The start state

// A simulation in every state a game can start from: the start state alone, with startNewGame,
// makes the very game that startNewGame makes of the whole record.
TEST(StartState, CarriesEveryValueANewGameDoesNotSet) {
  auto sim = makeTestSim(99);
  SeededPlayer player{std::mt19937(5)};
  startNewGame(*sim);
  for (int frame = 0; frame < 20000 && sim->state != GameState::GameOver; ++frame) {
    const FrameInput input = player.frame(*sim);
    runSimulationFrame(*sim, input.dt, input.steering, input.events);
    if (frame % 97 == 0) {
      SCOPED_TRACE(frame);
      Simulation whole = *sim;
      Simulation rebuilt = simulationFrom(takeStartState(*sim));
      rebuilt.state = whole.state = GameState::Menu;
      startNewGame(whole);
      startNewGame(rebuilt);
      ASSERT_EQ(fingerprint(rebuilt), fingerprint(whole));
    }
  }
}

// Every frame of real games, the game over after them and the menu leave a start state the reader
// accepts: a genuine game is never refused.
TEST(StartState, EveryStateTheGameLeavesIsInRange) {
  for (unsigned seed : {1u, 2u, 3u}) {
    auto sim = makeTestSim(seed);
    SeededPlayer player{std::mt19937(seed)};
    startNewGame(*sim);
    for (int frame = 0; frame < 30000; ++frame) {
      const FrameInput input = player.frame(*sim);
      runSimulationFrame(*sim, input.dt, input.steering, input.events);
      if (sim->state != GameState::WaveClear) { // a game starts from the menu, never from an interlude
        ASSERT_EQ(checkStartState(takeStartState(*sim)), "") << "seed " << seed << " frame " << frame;
      }
      if (sim->state == GameState::GameOver || sim->state == GameState::Menu) {
        sim->state = GameState::Menu;
        startNewGame(*sim);
      }
    }
  }
}

// --- Whole games

// Seeded games with many waves, the mothership, pauses, lost focus, new field sizes and a lost game,
// recorded, written, read back and played again: the same final score and every checkpoint equal.
TEST(Recording, SeededGamesVerifyInTheSameProcess) {
  int waves = 0;
  bool mothership = false;
  bool pauses = false;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const RecordedGame game = firstFinishedGame(seed * 10);
    waves += game.played.wavesCleared;
    mothership = mothership || game.played.mothershipSeen;
    pauses = pauses || game.played.pauses;
    const ReadReplayResult read = readReplay(writeReplay(game.replay));
    ASSERT_EQ(read.error, "");
    const VerifyResult result = verifyReplay(read.replay);
    EXPECT_EQ(result.verdict, Verdict::Matches) << result.reason;
    EXPECT_EQ(result.score, game.end.score);
    EXPECT_EQ(result.waves, game.end.wave);
    EXPECT_EQ(result.frames, game.replay.header.frames);
    EXPECT_EQ(game.end.state, GameState::GameOver);
    EXPECT_GT(game.replay.checkpoints.size(), 1u);
  }
  EXPECT_GE(waves, 3);
  EXPECT_TRUE(mothership);
  EXPECT_TRUE(pauses);
}

// The checkpoints are the recorded game's own states: a replay whose start differs in one draw of
// the generator plays another game and says where it parted.
TEST(Recording, AnotherGeneratorStateStopsMatchingAtACheckpoint) {
  RecordedGame game = firstFinishedGame(70);
  game.replay.start.randomState += 1;
  const VerifyResult result = verifyReplay(readReplay(writeReplay(game.replay)).replay);
  EXPECT_EQ(result.verdict, Verdict::DoesNotMatch);
  EXPECT_NE(result.reason.find("checkpoint"), std::string::npos) << result.reason;
}

// A game left from the interlude is no finished game: the recorder drops it.
TEST(Recording, AGameLeftFromTheInterludeIsDropped) {
  auto sim = makeTestSim(3);
  ReplayRecorder recorder;
  beginRecording(recorder, *sim, 0);
  startNewGame(*sim);
  sim->state = GameState::WaveClear;
  FrameInput input{1.0f / 60, {}, {simEvent(SimEventKind::Back)}};
  runSimulationFrame(*sim, input.dt, input.steering, input.events);
  EXPECT_EQ(recordFrame(recorder, input, *sim), RecordResult::Abandoned);
  EXPECT_FALSE(recorder.recording);
  EXPECT_EQ(recordFrame(recorder, input, *sim), RecordResult::Idle);
}

// The events the menu took in the frame the game started in are not the game's.
TEST(Recording, TheStartFramesEarlierEventsAreLeftOut) {
  auto sim = makeTestSim(3);
  ReplayRecorder recorder;
  FrameInput input{1.0f / 60, {}, {simEvent(SimEventKind::FocusGained), primaryEvent(false)}};
  beginRecording(recorder, *sim, 1);
  startNewGame(*sim);
  applyEvent(*sim, input.events[1]);
  steerAndUpdate(*sim, input.steering, input.dt);
  recordFrame(recorder, input, *sim);
  FrameDecoder decoder = startDecoding(recorder.replay.frames);
  FrameInput read;
  ASSERT_EQ(decodeFrame(decoder, read), "");
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.events[0].kind, SimEventKind::Primary);
}

} // namespace

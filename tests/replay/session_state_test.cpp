#include "fuzz/fuzz_inputs.hpp"
#include "replay/frame_codec.hpp"
#include "replay/replay_file.hpp"
#include "replay/verify.hpp"
#include "support/replay_games.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr std::uint32_t kServerState = 0x9e3779b9u;
constexpr int kFeedFrame = 150;

// The first finished game from `firstSeed` on, fed the server's state at kFeedFrame, that `wanted`
// accepts.
RecordedGame sessionGame(unsigned firstSeed, const std::function<bool(const RecordedGame&)>& wanted) {
  for (unsigned seed = firstSeed;; ++seed) {
    RecordedGame game = firstFinishedGame(seed, 200000, false, SessionFeed{kFeedFrame, kServerState});
    if (wanted(game)) {
      return game;
    }
  }
}

// The game time when frame `frame` began: the sum of the frames' dt before it.
double secondsBefore(const Replay& replay, int frame) {
  FrameDecoder decoder = startDecoding(replay.frames);
  FrameInput input;
  GameClock clock;
  for (int i = 0; i < frame; ++i) {
    EXPECT_EQ(decodeFrame(decoder, input), "");
    advanceGameClock(clock, input.dt);
  }
  return clock.seconds;
}

struct SessionCase {
  const char* name;
  std::function<bool(const RecordedGame&)> wanted;
  bool used; // the state took over before the game was lost
};

// A game with the server's state is recorded and written like any other and plays back to its
// score; the verifier reports the state, where it was fed, and whether a later wave took it.
TEST(SessionState, RecordedGamesVerifyAndReportTheState) {
  const SessionCase cases[] = {
      {"lost in a later wave", [](const RecordedGame& g) { return g.end.wave >= 2; }, true},
      {"lost in the wave it arrived in", [](const RecordedGame& g) { return g.end.wave == 1; }, false},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordedGame game = sessionGame(20, c.wanted);
    const std::vector<std::uint8_t> bytes = writeReplay(game.replay);
    keepFuzzSeed("replay", {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    const ReadReplayResult read = readReplay(bytes);
    ASSERT_EQ(read.error, "");
    const VerifyResult result = verifyReplay(read.replay);
    EXPECT_EQ(result.verdict, Verdict::Matches) << result.reason;
    EXPECT_EQ(result.score, game.end.score);
    ASSERT_TRUE(result.sessionRandomState.has_value());
    EXPECT_EQ(*result.sessionRandomState, kServerState);
    EXPECT_EQ(result.sessionRandomStateUsed, c.used);
    EXPECT_DOUBLE_EQ(result.sessionEventSeconds, secondsBefore(game.replay, kFeedFrame));
    EXPECT_GT(result.sessionEventSeconds, 2.0);
  }
}

// The checkpoints hold the state the game was played with: the same frames with another state
// in the event play another game from the next wave on.
TEST(SessionState, AnotherStateStopsMatchingAtACheckpoint) {
  RecordedGame game = sessionGame(20, [](const RecordedGame& g) { return g.end.wave >= 2; });
  FrameDecoder decoder = startDecoding(game.replay.frames);
  std::vector<FrameInput> frames(game.replay.header.frames);
  for (FrameInput& frame : frames) {
    ASSERT_EQ(decodeFrame(decoder, frame), "");
  }
  ASSERT_EQ(frames[kFeedFrame].events.back().kind, SimEventKind::NewRandomState);
  frames[kFeedFrame].events.back().randomState += 1;
  game.replay.frames = {};
  TimeContext context;
  for (const FrameInput& frame : frames) {
    encodeFrame(game.replay.frames, context, frame.dt, frame.steering, frame.events);
  }
  const VerifyResult result = verifyReplay(readReplay(writeReplay(game.replay)).replay);
  EXPECT_EQ(result.verdict, Verdict::DoesNotMatch);
  EXPECT_NE(result.reason.find("checkpoint"), std::string::npos) << result.reason;
}

// A game without a session reports none.
TEST(SessionState, AGameWithoutOneReportsNone) {
  const VerifyResult result = verifyReplay(firstFinishedGame(40).replay);
  EXPECT_EQ(result.verdict, Verdict::Matches);
  EXPECT_FALSE(result.sessionRandomState.has_value());
  EXPECT_FALSE(result.sessionRandomStateUsed);
}

} // namespace

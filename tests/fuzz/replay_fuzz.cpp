// The replay reader and the verifier on any bytes: a verdict with a reason or a match, never a crash,
// and a file that is read writes back to bytes that read as the same replay.

#include "fuzz_check.hpp"
#include "replay/replay_file.hpp"
#include "replay/verify.hpp"

#include <cstdint>
#include <span>

namespace {

// Inputs beyond this many frames are read but not played: a few kilobytes of zeros inflate to
// millions of empty frames, which verify correctly but slowly.
constexpr std::uint32_t kMostFramesPlayed = 20000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ReadReplayResult read = readReplay(std::span(data, size));
  if (!read.error.empty()) {
    return 0;
  }
  FUZZ_CHECK(read.replay.header.frames <= kMaxReplayFrames);
  FUZZ_CHECK(read.replay.header.playerName.size() <= kMaxReplayNameBytes);
  const ReadReplayResult again = readReplay(writeReplay(read.replay));
  FUZZ_CHECK(again.error.empty());
  FUZZ_CHECK(again.replay.header.score == read.replay.header.score);
  FUZZ_CHECK(again.replay.frames.flags == read.replay.frames.flags);
  if (read.replay.header.frames <= kMostFramesPlayed) {
    const VerifyResult result = verifyReplay(read.replay);
    FUZZ_CHECK((result.verdict == Verdict::Matches) == result.reason.empty());
    FUZZ_CHECK(result.frames <= read.replay.header.frames);
  }
  return 0;
}

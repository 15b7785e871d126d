// Verifies the replay files named on its command line and prints, for each, its name, the score and
// waves reached, the frames, the verdict and the final state's hash. Exit status 0 when every file
// matches. Built in Release by the cross-build test to judge replays recorded by the test build.

#include "game/state_hash.hpp"
#include "replay/replay_file.hpp"
#include "replay/verify.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const ReadReplayResult read = readReplayFile(argv[i]);
    if (!read.error.empty()) {
      std::printf("%s unreadable: %s\n", argv[i], read.error.c_str());
      status = 1;
      continue;
    }
    const VerifyResult result = verifyReplay(read.replay);
    std::printf("%s score %d waves %d frames %u %s %s\n", argv[i], result.score, result.waves, result.frames,
                result.verdict == Verdict::Matches ? "matches" : "differs", result.reason.c_str());
    status = result.verdict == Verdict::Matches ? status : 1;
  }
  return status;
}

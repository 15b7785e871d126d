/*
 * Takes a replay through reading, then simulation, and stops at the first stage that rejects it; a
 * mismatch is a result rather than an error, so it goes to `out`.
 */
#include "app/verify_command.hpp"

#include "replay/replay_file.hpp"
#include "replay/verify.hpp"

#include <string>

namespace {

void printFigures(const VerifyResult& result, const ReplayHeader& header, std::FILE* out) {
  std::fprintf(out, "player: %s\n", header.playerName.empty() ? "(no name)" : header.playerName.c_str());
  std::fprintf(out, "score: %d\nwaves: %d\ngame time: %.3f s\nframes: %u\n", result.score, result.waves,
               result.gameSeconds, result.frames);
}

} // namespace

int verifyReplayCommand(const std::filesystem::path& file, std::FILE* out, std::FILE* err) {
  const ReadReplayResult read = readReplayFile(file);
  if (!read.error.empty()) {
    std::fprintf(err, "frostlyn: %s: not a valid replay: %s\n", file.c_str(), read.error.c_str());
    return 2;
  }
  const VerifyResult result = verifyReplay(read.replay);
  // A file that reads well can still be rejected here, so both cases share status 2 and print no
  // figures.
  if (result.verdict == Verdict::Invalid) {
    std::fprintf(err, "frostlyn: %s: not a valid replay: %s\n", file.c_str(), result.reason.c_str());
    return 2;
  }
  // Printed before the verdict, so a mismatch also shows what the simulation reached.
  printFigures(result, read.replay.header, out);
  if (result.verdict == Verdict::DoesNotMatch) {
    std::fprintf(out, "result: does not match: %s\n", result.reason.c_str());
    return 1;
  }
  std::fprintf(out, "result: matches\n");
  return 0;
}

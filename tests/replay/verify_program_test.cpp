// frostlyn --verify in a process of its own, with no display named, against games recorded here.

#include "replay/replay_file.hpp"
#include "support/replay_games.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Records games in this process, saves them as replay files in a scratch folder and has the game's
// program verify each in a child process. The tests judge that child only by its exit status and
// printed text, so what they pin is the command line's behaviour. The folder must outlive every
// run that reads from it, which is why each test declares it first.
struct ProgramRun {
  int status = -1;
  std::string out;
};

// The game's program with `arguments`, DISPLAY unset, its stdout and stderr together.
ProgramRun runProgram(const std::string& arguments) {
  // Leak detection is off so that a leak report cannot change the exit status under test.
  const std::string command =
      "env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 " FROSTLYN_PROGRAM " " + arguments + " 2>&1";
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    run.out += buffer;
  }
  const int status = pclose(pipe);
  // pclose gives a wait status, not an exit code: an exit with 2 arrives as 512 on Linux and is
  // unpacked to 2 here. Any other ending gives -1, which no test accepts.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct ScratchFolder {
  // The process id keeps test programs running side by side out of each other's folder.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("frostlyn-verify-" + std::to_string(::getpid()));
  ScratchFolder() { std::filesystem::create_directories(path); }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  // A copy's destructor would delete the folder while the original still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

std::filesystem::path saved(const ScratchFolder& folder, const std::string& name, const Replay& replay) {
  const auto path = folder.path / name;
  EXPECT_EQ(saveReplayFile(path, replay), "");
  return path;
}

TEST(VerifyProgram, AnotherProcessReachesTheRecordedScores) {
  ScratchFolder folder;
  for (unsigned seed : {21u, 22u, 23u}) {
    RecordedGame game = firstFinishedGame(seed * 3, 200000);
    game.replay.header.playerName = "Tester";
    const auto path = saved(folder, "game" + std::to_string(seed) + ".frostlyn-replay", game.replay);
    const ProgramRun run = runProgram("--verify " + path.string());
    EXPECT_EQ(run.status, 0) << run.out;
    // The closing newline makes the number match to its end: 120 is not found in "score: 1200".
    EXPECT_NE(run.out.find("score: " + std::to_string(game.end.score) + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("waves: " + std::to_string(game.end.wave) + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frames: " + std::to_string(game.replay.header.frames) + "\n"), std::string::npos);
    EXPECT_NE(run.out.find("result: matches"), std::string::npos) << run.out;
  }
}

TEST(VerifyProgram, ExitStatusSaysWhatWasFound) {
  ScratchFolder folder;
  RecordedGame game = firstFinishedGame(50);
  // Only the claim in the header changes, so the frames still reach a score 100 lower.
  game.replay.header.score += 100;
  const ProgramRun claimed = runProgram("--verify " + saved(folder, "claimed", game.replay).string());
  EXPECT_EQ(claimed.status, 1) << claimed.out;
  EXPECT_NE(claimed.out.find("result: does not match: the frames reach a score of"), std::string::npos);

  std::FILE* junk = std::fopen((folder.path / "junk").c_str(), "w");
  std::fputs("not a replay at all, but long enough to have a header", junk);
  std::fclose(junk);
  const ProgramRun unreadable = runProgram("--verify " + (folder.path / "junk").string());
  EXPECT_EQ(unreadable.status, 2) << unreadable.out;
  EXPECT_NE(unreadable.out.find("not a valid replay: not a Frostlyn replay"), std::string::npos);

  const ProgramRun missing = runProgram("--verify " + (folder.path / "missing").string());
  EXPECT_EQ(missing.status, 2) << missing.out;
  EXPECT_NE(missing.out.find("cannot read"), std::string::npos) << missing.out;
}

} // namespace

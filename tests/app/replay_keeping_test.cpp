/*
 * Puts small made-up replays through the two saving calls in order, first the finished game
 * without a name, then the same game with its name and the ranked list. The results are read back
 * from the headers on disk, so that the files themselves are checked. Where the folder cannot be
 * made, the error stream is checked instead.
 */
#include "app/replay_keeping.hpp"
#include "game/rules_version.hpp"
#include "replay/replay_file.hpp"
#include "scores/score_path.hpp"
#include "scores/score_types.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The process id keeps parallel runs apart, but two of these alive in one process would share a
// folder, and the first destroyed would delete it for both. A copy would do the same, so copying
// is deleted.
struct ScratchFolder {
  fs::path path = fs::temp_directory_path() / ("frostlyn-keeping-" + std::to_string(::getpid()));
  ScratchFolder() { fs::create_directories(path); }
  ~ScratchFolder() { fs::remove_all(path); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

Replay gameScoring(std::int32_t score) {
  Replay replay;
  replay.header.formatVersion = kReplayFormatVersion;
  replay.header.rulesVersion = kRulesVersion;
  replay.header.score = score;
  replay.header.waves = 1;
  replay.header.frames = 1;
  replay.frames.flags = {0};
  return replay;
}

ReplayHeader headerOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  ReplayHeader header;
  EXPECT_EQ(readReplayHeader(bytes, header), "") << path;
  return header;
}

std::vector<std::int32_t> keptBestScores(const fs::path& folder) {
  std::vector<std::int32_t> scores;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("best-")) {
      scores.push_back(headerOf(entry.path()).score);
    }
  }
  // Directory order is unspecified; sorting through reverse iterators puts the highest first.
  std::sort(scores.rbegin(), scores.rend());
  return scores;
}

// The list as the score file keeps it: the best five, ties after the earlier.
void rank(std::vector<ScoreEntry>& list, ScoreEntry entry) {
  const auto at =
      std::find_if(list.begin(), list.end(), [&](const ScoreEntry& e) { return e.score < entry.score; });
  list.insert(at, entry);
  // The minimum keeps a list shorter than five from being padded with blank entries.
  list.resize(std::min<std::size_t>(list.size(), 5));
}

TEST(ReplayKeeping, TheFolderIsBesideTheScoreFile) {
  ScoreStorage storage;
  storage.file = "/data/frostlyn/frostlyn_score.txt";
  EXPECT_EQ(replayFolderFor(storage), fs::path("/data/frostlyn/replays"));
}

TEST(ReplayKeeping, TheLastGameAndTheBestFiveAreKeptAndOlderOnesDeleted) {
  ScratchFolder scratch;
  ReplayKeeping keeping;
  keeping.folder = scratch.path / "replays";
  std::vector<ScoreEntry> list;
  // The first five fill the list, 800 pushes out 100, 200 falls short of 300 and is dropped, and
  // 1000 pushes out 300. The last replay must still carry the name P200 in the round that misses
  // the list.
  const std::int32_t scores[] = {500, 300, 900, 100, 700, 800, 200, 1000};
  for (const std::int32_t score : scores) {
    keepFinishedGame(keeping, gameScoring(score));
    EXPECT_EQ(headerOf(keeping.folder / kLastReplayName).playerName, "");
    const std::string name = "P" + std::to_string(score);
    rank(list, {name, score});
    keepNamedGame(keeping, name, list);
    EXPECT_EQ(headerOf(keeping.folder / kLastReplayName).playerName, name);
  }
  EXPECT_EQ(keptBestScores(keeping.folder), (std::vector<std::int32_t>{1000, 900, 800, 700, 500}));
}

TEST(ReplayKeeping, AFailureToSaveIsSaidOnceAndPlayGoesOn) {
  ScratchFolder scratch;
  std::ofstream(scratch.path / "blocked") << "a file where the folder would be";
  ReplayKeeping keeping;
  keeping.folder = scratch.path / "blocked" / "replays";
  testing::internal::CaptureStderr();
  keepFinishedGame(keeping, gameScoring(10));
  keepNamedGame(keeping, "A", {{"A", 10}});
  keepFinishedGame(keeping, gameScoring(20));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("frostlyn: cannot keep replays in " + keeping.folder.string()), std::string::npos)
      << said;
  // The second search starts one past the first match, so it finds only a repeated complaint.
  EXPECT_EQ(said.find("cannot keep", said.find("cannot keep") + 1), std::string::npos) << said;
}

} // namespace

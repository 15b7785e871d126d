// Writes seeded games recorded by this (test) build for tests/replay/cross_build.sh, with their
// scores and frame counts, when FROSTLYN_WRITE_REPLAYS names a folder.

#include "replay/replay_file.hpp"
#include "support/replay_games.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(CrossBuild, WriteRecordedGames) {
  const char* folder = std::getenv("FROSTLYN_WRITE_REPLAYS");
  if (folder == nullptr || *folder == '\0') {
    GTEST_SKIP() << "for tests/replay/cross_build.sh";
  }
  std::ofstream scores(std::filesystem::path(folder) / "scores.txt");
  for (unsigned seed : {31u, 32u, 33u, 34u}) {
    const RecordedGame game = firstFinishedGame(seed * 5, 200000, seed % 2 == 0);
    const std::string name = "game" + std::to_string(seed) + ".frostlyn-replay";
    ASSERT_EQ(saveReplayFile(std::filesystem::path(folder) / name, game.replay), "");
    scores << name << ' ' << game.end.score << ' ' << game.replay.header.frames << '\n';
  }
}

} // namespace

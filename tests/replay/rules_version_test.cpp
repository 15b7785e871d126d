#include "game/rules_version.hpp"
#include "game/state_hash.hpp"
#include "support/replay_games.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

// The golden game: a fixed seeded script played to its loss. Its last state's hash changes with any
// change to what the simulation does.
std::uint64_t goldenHash() {
  const RecordedGame game = firstFinishedGame(1000);
  EXPECT_EQ(game.end.state, GameState::GameOver);
  return hashSimulation(game.end);
}

// When this fails, the simulation's behaviour changed: raise kRulesVersion and add its row with the
// new hash to kRulesHistory (game/rules_version.hpp), so that older replays are refused, not misjudged.
TEST(RulesVersion, TheGoldenGameEndsAsPinnedForThisVersion) {
  const RulesPin& current = std::end(kRulesHistory)[-1];
  ASSERT_EQ(current.version, kRulesVersion) << "kRulesHistory needs a row for version " << kRulesVersion;
  const std::uint64_t hash = goldenHash();
  EXPECT_EQ(hash, current.goldenHash)
      << "the golden game now ends with hash 0x" << std::hex << hash << ": raise kRulesVersion and add a row";
}

// Every version pins a game of its own: a new version with an old hash would hide a change.
TEST(RulesVersion, EveryVersionHasItsOwnHash) {
  std::set<std::uint64_t> hashes;
  std::set<std::uint32_t> versions;
  for (const RulesPin& pin : kRulesHistory) {
    EXPECT_TRUE(hashes.insert(pin.goldenHash).second);
    EXPECT_TRUE(versions.insert(pin.version).second);
  }
}

} // namespace

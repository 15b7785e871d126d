#pragma once

#include <cstdint>

// The version of the game's rules: what the simulation makes of a game's inputs. A replay names the
// rules it was played by and is judged by no others, so this goes up with every change to the
// simulation's behaviour. A golden game (a fixed seeded script, tests/replay/rules_version_test.cpp)
// pins each version's final state hash below: a change of behaviour fails that test until the
// version goes up and its row is added.
inline constexpr std::uint32_t kRulesVersion = 1;

struct RulesPin {
  std::uint32_t version = 0;
  std::uint64_t goldenHash = 0; // hashSimulation of the golden game's last frame
};

inline constexpr RulesPin kRulesHistory[] = {
    {1, 0x53720815173e5c23ull},
};

/*
 * Runs the seed choice against a faked environment, a fixed clock and a temporary file in place of
 * the error stream, so that both the seed and the complaint can be compared. One table serves
 * builds that honour the setting and builds that ignore it.
 */
#include "app/seed.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Fits in 32 bits, so the cast to unsigned in the test keeps its value.
constexpr std::time_t kClock = 1'800'000'000;

// The seed and what was said on the error stream for one value of FROSTLYN_SEED (nullptr: unset).
struct Chosen {
  unsigned seed = 0;
  std::string said;
};

Chosen choose(const char* value) {
  std::FILE* err = std::tmpfile();
  const EnvLookup lookup = [value](const char* name) {
    return std::string(name) == "FROSTLYN_SEED" ? value : nullptr;
  };
  Chosen chosen{chooseSeed(lookup, kClock, err), {}};
  // The stream was just written, so it must be repositioned before it can be read from the start.
  std::rewind(err);
  for (int c = std::fgetc(err); c != EOF; c = std::fgetc(err)) {
    chosen.said.push_back(static_cast<char>(c));
  }
  std::fclose(err);
  return chosen;
}

// Where the setting is honoured, a rejected value falls back to the clock with a complaint, while
// unset and empty do so silently. Where it is not, every row must give the clock seed and no
// message, even 42 or 12x.
TEST(SeedTest, FixedSeedInDebugBuildsOnlyAndTheClockOtherwise) {
  const auto clockSeed = static_cast<unsigned>(kClock);
  const struct {
    const char* value;
    unsigned seedWhenHonoured;
    bool complaint; // when honoured
  } cases[] = {
      {nullptr, clockSeed, false},
      {"", clockSeed, false},
      {"42", 42, false},
      {"0", 0, false},
      {"4294967295", 4294967295u, false},
      {"4294967296", clockSeed, true}, // one past the range
      {"-1", clockSeed, true},
      {"+7", clockSeed, true},
      {" 7", clockSeed, true},
      {"7 ", clockSeed, true},
      {"12x", clockSeed, true},
      {"0x10", clockSeed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? std::string("'") + c.value + "'" : "unset");
    const Chosen chosen = choose(c.value);
    if (kSeedSettingHonoured) {
      EXPECT_EQ(chosen.seed, c.seedWhenHonoured);
      EXPECT_EQ(chosen.said.empty(), !c.complaint) << chosen.said;
      if (c.complaint) {
        EXPECT_NE(chosen.said.find("FROSTLYN_SEED"), std::string::npos) << chosen.said;
      }
    } else {
      EXPECT_EQ(chosen.seed, clockSeed);
      EXPECT_EQ(chosen.said, "");
    }
  }
}

} // namespace

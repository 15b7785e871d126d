/*
 * Checks the generator with fixed seeds: both ends of its integer and unit ranges, and that the
 * seed alone decides the sequence.
 */
#include "game/random.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RandomTest, DrawsCoverExactlyZeroTo32767) {
  Random random;
  seedRandom(random, 7);
  int lowest = kRandomMax;
  int highest = 0;
  // About a million draws, 32 for each of the 32768 values on average, so both ends should turn
  // up; the fixed seed makes the outcome the same on every run.
  for (int i = 0; i < 1 << 20; ++i) {
    const int draw = drawRandom(random);
    ASSERT_GE(draw, 0);
    ASSERT_LE(draw, kRandomMax);
    lowest = std::min(lowest, draw);
    highest = std::max(highest, draw);
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, kRandomMax);
}

TEST(RandomTest, TheSameSeedGivesTheSameSequenceAndAnotherSeedAnother) {
  auto sequence = [](unsigned seed) {
    Random random;
    seedRandom(random, seed);
    std::vector<int> draws;
    for (int i = 0; i < 32; ++i) {
      draws.push_back(drawRandom(random));
    }
    return draws;
  };
  EXPECT_EQ(sequence(42), sequence(42));
  EXPECT_NE(sequence(42), sequence(43));
}

TEST(RandomTest, UnitDrawsSpanZeroToOneInclusive) {
  Random random;
  seedRandom(random, 3);
  float lowest = 1;
  float highest = 0;
  for (int i = 0; i < 1 << 20; ++i) {
    const float u = drawUnit(random);
    lowest = std::min(lowest, u);
    highest = std::max(highest, u);
  }
  EXPECT_EQ(lowest, 0.0f);
  // 1 itself can be drawn, so code that scales a unit draw must allow for the upper end.
  EXPECT_EQ(highest, 1.0f);
}

} // namespace

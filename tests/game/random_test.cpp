#include "game/random.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RandomTest, DrawsCoverExactlyZeroTo32767) {
  seedRandom(7);
  int lowest = kRandomMax;
  int highest = 0;
  for (int i = 0; i < 1 << 20; ++i) {
    const int draw = drawRandom();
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
    seedRandom(seed);
    std::vector<int> draws;
    for (int i = 0; i < 32; ++i) {
      draws.push_back(drawRandom());
    }
    return draws;
  };
  EXPECT_EQ(sequence(42), sequence(42));
  EXPECT_NE(sequence(42), sequence(43));
}

TEST(RandomTest, UnitDrawsSpanZeroToOneInclusive) {
  seedRandom(3);
  float lowest = 1;
  float highest = 0;
  for (int i = 0; i < 1 << 20; ++i) {
    const float u = drawUnit();
    lowest = std::min(lowest, u);
    highest = std::max(highest, u);
  }
  EXPECT_EQ(lowest, 0.0f);
  EXPECT_EQ(highest, 1.0f);
}

} // namespace

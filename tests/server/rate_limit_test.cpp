/*
 * Drives the limiter with times the test makes up, so a minute passes without waiting, and checks
 * when a window ends, when a place is given back and when an address is forgotten.
 */
#include "server/rate_limit.hpp"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

TEST(RateLimit, WindowPerAddressAndForgetsPassedOnes) {
  RateLimiter limiter;
  limiter.perWindow = 2;
  const RateClock::time_point t0{};
  // The first window runs from 0 to 60 s, so 59 is refused and 60 opens a new one. That one holds
  // 60 and 61, and refuses 119.
  const struct {
    const char* step;
    const char* address;
    RateClock::duration at;
    bool taken;
  } steps[] = {
      {"first", "10.0.0.1", seconds(0), true},
      {"second", "10.0.0.1", seconds(10), true},
      {"third within the minute", "10.0.0.1", seconds(59), false},
      {"another address is counted apart", "10.0.0.2", seconds(59), true},
      {"a minute after the window began", "10.0.0.1", seconds(60), true},
      {"second of the new window", "10.0.0.1", seconds(61), true},
      {"third of the new window", "10.0.0.1", seconds(119), false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    EXPECT_EQ(takeSubmission(limiter, s.address, t0 + s.at), s.taken);
  }
  // A returned submission (one that was not stored) frees its place.
  returnSubmission(limiter, "10.0.0.1");
  EXPECT_TRUE(takeSubmission(limiter, "10.0.0.1", t0 + seconds(119)));

  // Two minutes on, both windows have passed: the next call forgets them.
  EXPECT_EQ(rememberedAddresses(limiter), 2u);
  // At 240 s the windows begun at 59 and 60 are over, so the new address alone remains.
  EXPECT_TRUE(takeSubmission(limiter, "10.0.0.3", t0 + seconds(240)));
  EXPECT_EQ(rememberedAddresses(limiter), 1u);
}

} // namespace

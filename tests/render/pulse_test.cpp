/*
 * Checks the pulsing text colours at three moments: clock zero, the low end and the high end of
 * the swing. Each case pairs a colour function with the phase function that feeds it.
 */
#include "render/palette.hpp"
#include "render/pulse.hpp"

#include "game/entities.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(Pulse, ColoursTakeTheirMidpointAtClockZeroAndTheirEndsAtTheSwings) {
  const struct {
    const char* name;
    sf::Color (*color)(float);
    float (*phase)(float);
    sf::Color atZero, low, high;
    float lowTime, highTime;
  } cases[] = {
      {"prompt",
       promptColor,
       slowPhase,
       {122, 195, 182, 255},
       toColor(kAuroraGreen),
       toColor(kPale),
       kPi / 2,
       kPi / 6},
      {"wave-clear heading",
       waveClearHeadingColor,
       quickPhase,
       {134, 159, 82, 255},
       toColor(kAmber),
       toColor(kAuroraGreen),
       3 * kPi / 8,
       kPi / 8},
      {"sending line",
       sendingColor,
       quickPhase,
       {135, 185, 234, 255},
       toColor(kBlue),
       toColor(kPale),
       3 * kPi / 8,
       kPi / 8},
      {"result heading",
       resultHeadingColor,
       slowPhase,
       {228, 196, 148, 255},
       toColor(kAmber),
       toColor(kPale),
       kPi / 2,
       kPi / 6},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Compared without tolerance, so a change in how the mix is rounded fails here.
    EXPECT_EQ(test.color(test.phase(0)), test.atZero);
    EXPECT_EQ(test.color(test.phase(test.lowTime)), test.low);
    EXPECT_EQ(test.color(test.phase(test.highTime)), test.high);
  }
}

} // namespace

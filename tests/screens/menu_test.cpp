/*
 * Draws the menu off a test game and checks its texts, legend swatches and prompt colour in the
 * resulting image. The tests set the window size or animation time on the fixture's game first and
 * then draw, since the picture depends on both.
 */
#include "render/palette.hpp"
#include "screens/menu.hpp"

#include "app/config.hpp"
#include "render/drawing_fixture.hpp"

#include <numbers>

namespace {

using MenuScreen = DrawingTest;

// In the 1280 by 960 window the main lines are centred on x = 640, while those marked false start
// at their x. Legend rows are 40 pixels apart, from 346.2 to 546.2.
TEST_F(MenuScreen, EveryTextStandsWhereItBelongs) {
  expectTexts(drawLayer(drawMenu),
              {
                  {U"FROSTLYN", 72, {640, 134.4f}, toColor(kAuroraGreen)},
                  {U"Arktisk romkrig", 24, {640, 249.6f}, toColor(kBlue)},
                  {U"= 30 poeng", 16, {590, 346.2f}, toColor(kViolet), false},
                  {U"= 20 poeng", 16, {590, 386.2f}, toColor(kBlue), false},
                  {U"= 20 poeng", 16, {590, 426.2f}, toColor(kBlue), false},
                  {U"= 10 poeng", 16, {590, 466.2f}, toColor(kAuroraGreen), false},
                  {U"= 10 poeng", 16, {590, 506.2f}, toColor(kAuroraGreen), false},
                  {U"?  = 50-200 poeng", 16, {560, 546.2f}, toColor(kAmber), false},
                  {U"[ SPACE ] Start", 30, {640, 748.8f}, {122, 195, 182, 255}},
                  {U"[ H ] High Scores   [ F11 ] Fullskjerm   [ F1 ] " + widen(kSiteDomain),
                   16,
                   {640, 825.6f},
                   {100, 150, 200, 200}},
                  {U"[ M ] Lyd   [ - / + ] Volum", 16, {640, 859.2f}, {100, 150, 200, 200}},
                  {U"Drevet av trekkloveret: " + widen(kMakers), 14, {640, 892.8f}, {55, 138, 221, 140}},
              });
}

// The fill has alpha 200, so the expected colour is its blend over the night background. Probes at
// x = 560 hit the middle of a swatch, and those at 546 and 573 its left and right outline. Rows
// follow the 40-pixel step: 355, 395, and 515 for the fifth.
TEST_F(MenuScreen, LegendSwatchesAreDarkenedRowColoursInARowColouredOutline) {
  const sf::Image image = drawLayer(drawMenu);
  const struct {
    sf::Vector2u at;
    sf::Color expected;
  } probes[] = {
      {{560, 355}, over({21, 18, 46, 200}, toColor(kNight))},
      {{546, 355}, toColor(kViolet)},
      {{560, 395}, over({11, 27, 44, 200}, toColor(kNight))},
      {{560, 515}, over({5, 31, 23, 200}, toColor(kNight))},
      {{573, 515}, toColor(kAuroraGreen)},
      {{560, 545}, toColor(kNight)}, // no swatch for the mothership
  };
  for (const auto& probe : probes) {
    EXPECT_TRUE(pixelIs(image, probe.at, probe.expected));
  }
}

// The three times fit a sine of 3 * animTime: 0 at the start gives the colour halfway, 1 at pi/6
// gives pale and -1 at pi/2 gives green.
TEST_F(MenuScreen, StartPromptPulsesBetweenGreenAndPale) {
  const struct {
    float animTime;
    sf::Color color;
  } cases[] = {{0, {122, 195, 182, 255}},
               {std::numbers::pi_v<float> / 6, toColor(kPale)},
               {std::numbers::pi_v<float> / 2, toColor(kAuroraGreen)}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.animTime);
    game().sim.animTime = test.animTime;
    EXPECT_TRUE(textDrawn(drawLayer(drawMenu), {U"[ SPACE ] Start", 30, {640, 748.8f}, test.color}));
  }
}

// Fractions of the window for the main lines, pixel offsets for the legend.
TEST_F(MenuScreen, LayoutFollowsTheWindowSize) {
  // The title stays at 0.14 of the height (134.4 of 960, 98 of 700) and the prompt at 0.78. The
  // legend starts 9 pixels above 0.37 of the height, 259 - 9 = 250, and its sixth row is still 200
  // below that.
  resize(1000, 700);
  expectTexts(drawLayer(drawMenu), {
                                       {U"FROSTLYN", 72, {500, 98}, toColor(kAuroraGreen)},
                                       {U"= 30 poeng", 16, {450, 250}, toColor(kViolet), false},
                                       {U"?  = 50-200 poeng", 16, {420, 450}, toColor(kAmber), false},
                                       {U"[ SPACE ] Start", 30, {500, 546}, {122, 195, 182, 255}},
                                   });
}

} // namespace

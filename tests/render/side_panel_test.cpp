/*
 * Checks the strips drawn beside the playing field in wide windows: when they appear, what they
 * say and how the ship bars stack. Each test sizes the window, draws the panel layer alone over
 * night and reads the picture. Expected places come from the strip width, (width - 1.35 * height)
 * / 2, and from fractions of the height.
 */
#include "render/palette.hpp"
#include "render/side_panel.hpp"

#include "app/config.hpp"
#include "render/drawing_fixture.hpp"

#include <cmath>

namespace {

using SidePanelDrawing = DrawingTest;

bool drewAnything(const sf::Image& image) {
  const sf::Vector2u size = image.getSize();
  return inkBounds(image, {0, 0, static_cast<int>(size.x), static_cast<int>(size.y)},
                   [](sf::Color p) { return differsFromNight(p, 1); }) != sf::IntRect();
}

TEST_F(SidePanelDrawing, ShowsOnlyWhenWiderThanOnePointSevenWithStripsOfEightyOrMore) {
  const struct {
    const char* name;
    sf::Vector2u size;
    bool shown;
  } cases[] = {
      {"default window", {1280, 960}, false},
      {"exactly 1.7", {1275, 750}, false},
      {"a hair wider, 458 high: strips of 80.35", {779, 458}, true},
      {"a hair wider, 450 high: strips of 79.25", {766, 450}, false},
      {"small and very wide: strips of 46.5", {255, 120}, false},
      {"1280 x 720: strips of 154", {1280, 720}, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    resize(test.size.x, test.size.y);
    const sf::Image image = drawLayer(drawSidePanel);
    EXPECT_EQ(drewAnything(image), test.shown);
    if (test.shown) {
      const sf::Vector2f size(test.size);
      // The width of one strip: for 1280 x 720 it is (1280 - 972) / 2 = 154.
      const float m = (size.x - 1.35f * size.y) * 0.5f;
      const auto middle = static_cast<unsigned>(0.5f * size.y);
      // The edge lines stand 5 pixels outside the field, green on the left and blue on the right.
      // The + 1 probes the pixel after the one the coordinate falls in: 80.35 - 5 = 75.35 gives
      // column 76.
      EXPECT_TRUE(pixelIs(image, {static_cast<unsigned>(m - 5) + 1, middle},
                          over({29, 158, 117, 50}, toColor(kNight))));
      EXPECT_TRUE(pixelIs(image, {static_cast<unsigned>(size.x - m + 5) + 1, middle},
                          over({55, 138, 221, 50}, toColor(kNight))));
    }
  }
}

// In 1280 x 720 the strips are 154 wide: centre lines at x = 77 and 1203.
TEST_F(SidePanelDrawing, StripsShowFiguresLegendAndTagline) {
  resize(1280, 720);
  game().sim.wave = 12;
  game().sim.score = 1250;
  game().sim.bestScore = 4000;
  const sf::Image image = drawLayer(drawSidePanel);
  // Heights are fractions of 720, such as 0.1 for 72 and 0.14 for 100.8. The three legend rows are
  // 100.8 apart, and their labels start 10 right of the centre line instead of being centred on
  // it.
  expectTexts(image, {
                         {U"BOLGE", 16, {77, 72}, toColor(kViolet)},
                         {U"12", 36, {77, 100.8f}, toColor(kAuroraGreen)},
                         {U"POENG", 16, {77, 165.6f}, toColor(kViolet)},
                         {U"1250", 28, {77, 194.4f}, toColor(kPale)},
                         {U"BESTE", 16, {77, 252}, toColor(kViolet)},
                         {U"4000", 22, {77, 280.8f}, toColor(kBlue)},
                         {U"LIV", 16, {77, 338.4f}, toColor(kViolet)},
                         {U"FIENDER", 14, {1203, 72}, toColor(kAmber)},
                         {U"30 pt", 13, {1213, 114.4f}, toColor(kViolet), false},
                         {U"20 pt", 13, {1213, 215.2f}, toColor(kBlue), false},
                         {U"10 pt", 13, {1213, 316}, toColor(kAuroraGreen), false},
                         {U"UFO", 14, {1203, 410.4f}, toColor(kAmber)},
                         {U"50-200 pt", 13, {1203, 439.2f}, {240, 160, 48, 180}},
                         {widen(kSiteDomain), 13, {1203, 590.4f}, {55, 138, 221, 170}},
                         {U"Vi finner", 12, {1203, 626.4f}, {29, 158, 117, 130}},
                         {U"aldri pa svar", 12, {1203, 655.2f}, {29, 158, 117, 130}},
                     });
  // Legend swatches: the row colour divided by five inside a one-pixel outline in the row colour.
  EXPECT_TRUE(pixelIs(image, {1163, 122}, over({21, 18, 46, 200}, toColor(kNight))));
  // Column 1152 is on the swatch's outline, while 1163 above is inside its fill.
  EXPECT_TRUE(pixelIs(image, {1152, 122}, toColor(kViolet)));
  EXPECT_TRUE(pixelIs(image, {1163, 324}, over({5, 31, 23, 200}, toColor(kNight))));
}

TEST_F(SidePanelDrawing, ShipBarsStackDownFromFiftyTwoPercent) {
  resize(1280, 720);
  // The first bar is at 0.52 * 720 = 374.4 and each next one 22 lower. The fourth row must stay
  // empty with three ships left.
  const unsigned rows[] = {374, 396, 418, 440};
  const struct {
    std::int32_t lives;
    int barsShown;
  } cases[] = {{3, 3}, {0, 0}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.lives);
    game().sim.lives = test.lives;
    const sf::Image image = drawLayer(drawSidePanel);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(pixelIs(image, {77, rows[i]}, i < test.barsShown ? toColor(kAuroraGreen) : toColor(kNight)))
          << "bar " << i;
    }
  }
}

} // namespace

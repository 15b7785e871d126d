/*
 * Checks the heads-up display by drawing that layer alone over a night-coloured window and reading
 * the captured pixels. A test sets figures in the simulation, draws with drawLayer and compares
 * either whole texts against a reference rendering or single pixels against computed colours.
 * Resizing keeps the figures, so a test can set them once and go through several window sizes.
 */
#include "render/hud.hpp"

#include "app/config.hpp"
#include "render/drawing_fixture.hpp"
#include "render/palette.hpp"

namespace {

using HudDrawing = DrawingTest;

const sf::Color kHintColor{55, 138, 221, 80};

// The domain comes from the config, so the expected line follows a change there.
std::u32string keyHints() {
  return U"[\u2190 \u2192] Beveg   [SPACE] Skyt   [F11] Fullskjerm   [F1] " + widen(kSiteDomain);
}

TEST_F(HudDrawing, TopRowAndKeyHintsStandWhereTheyBelong) {
  game().sim.score = 1250;
  game().sim.bestScore = 4000;
  game().sim.wave = 3;
  const struct { sf::Vector2u size; } windows[] = {{{1280, 960}}, {{1000, 700}}};
  for (const auto& window : windows) {
    resize(window.size.x, window.size.y);
    const sf::Vector2f size(window.size);
    SCOPED_TRACE(std::to_string(window.size.x) + " x " + std::to_string(window.size.y));
    const sf::Image image = drawLayer(drawHud);
    expectTexts(image, {
                           {U"POENG: 1250", 20, {20, 20}, toColor(kAuroraGreen), false},
                           {U"BESTE: 4000", 20, {0.5f * size.x, 20}, toColor(kBlue)},
                           {keyHints(), 13, {0.5f * size.x, size.y - 28}, kHintColor},
                       });
  }
}

// Right-aligned 20 pixels from the right edge, wholly inside the window, however long.
TEST_F(HudDrawing, WaveLabelEndsTwentyPixelsFromTheRightEdge) {
  const struct {
    std::int32_t wave;
    sf::Vector2u size;
  } cases[] = {{1, {1280, 960}}, {123456, {1280, 960}}, {12, {1000, 700}}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.wave);
    resize(test.size.x, test.size.y);
    game().sim.wave = test.wave;
    // Without ships left there are no bars, which would otherwise stand inside the searched area
    // and stretch the label's box.
    game().sim.lives = 0;
    const sf::Image image = drawLayer(drawHud);
    const auto width = static_cast<int>(test.size.x);
    // The search starts 100 pixels right of the middle to stay clear of the centred best score. In
    // a 1280 window it covers x from 740 to 1279.
    const sf::IntRect label = inkBounds(image, {width / 2 + 100, 0, width / 2 - 100, 60},
                                        [](sf::Color p) { return differsFromNight(p, 20); });
    ASSERT_NE(label, sf::IntRect());
    // Left plus width is the first column after the ink, so 1260 is expected in a 1280 window,
    // give or take one pixel for the last glyph.
    EXPECT_NEAR(label.left + label.width, width - 20, 1);
    EXPECT_GE(label.top, 20);
    EXPECT_LE(label.top, 30);
    EXPECT_TRUE(inkBounds(image, label, [](sf::Color p) { return near(p, toColor(kViolet), 2); }) !=
                sf::IntRect());
  }
}

TEST_F(HudDrawing, OneBarPerShipLeft) {
  const sf::Vector2u bars[] = {{1230, 50}, {1200, 50}, {1170, 50}, {1140, 50}};
  const struct {
    std::int32_t lives;
    int barsShown;
  } cases[] = {{3, 3}, {1, 1}, {0, 0}, {-1, 0}};
  // Four places are probed though at most three bars are due, so a surplus bar is caught; a
  // negative count must show none.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.lives);
    game().sim.lives = test.lives;
    const sf::Image image = drawLayer(drawHud);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(pixelIs(image, bars[i], i < test.barsShown ? toColor(kAuroraGreen) : toColor(kNight)))
          << "bar " << i;
    }
    EXPECT_TRUE(pixelIs(image, {1241, 50}, toColor(kNight))) << "bars are 20 wide";
  }
}

TEST_F(HudDrawing, EventMessageFadesOverItsLastHalfSecond) {
  game().sim.message = "Treff!";
  const struct {
    float timer;
    // Alpha is full down to half a second and then falls in proportion: 0.25 / 0.5 * 255 = 127.5,
    // cut to 127. No value means nothing may be drawn.
    std::optional<sf::Uint8> alpha;
  } cases[] = {{2.0f, 255}, {1.0f, 255}, {0.25f, 127}, {0, std::nullopt}, {-0.5f, std::nullopt}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.timer);
    game().sim.messageTimer = test.timer;
    const sf::Image image = drawLayer(drawHud);
    if (test.alpha) {
      EXPECT_TRUE(textDrawn(image, {U"Treff!", 22, {640, 905}, withAlpha(toColor(kAmber), *test.alpha)}));
    } else {
      // The box starts at row 890, below the ground line on rows 885 and 886, which would count as
      // ink.
      EXPECT_EQ(inkBounds(image, {540, 890, 200, 30}, [](sf::Color p) { return differsFromNight(p, 1); }),
                sf::IntRect());
    }
  }
}

TEST_F(HudDrawing, GroundLineIsTwoPixelsHighAcrossTheField) {
  const sf::Image image = drawLayer(drawHud);
  const sf::Color line = over({29, 158, 117, 60}, toColor(kNight));
  // Both ends and both rows are probed, then the rows just above and below, which must stay night.
  EXPECT_TRUE(pixelIs(image, {0, 885}, line));
  EXPECT_TRUE(pixelIs(image, {1279, 886}, line));
  EXPECT_TRUE(pixelIs(image, {640, 884}, toColor(kNight)));
  EXPECT_TRUE(pixelIs(image, {640, 887}, toColor(kNight)));
}

} // namespace

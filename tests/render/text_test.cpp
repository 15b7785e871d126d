/*
 * Draws texts in a test window, reads the picture back and compares the box of lit pixels with the
 * place asked for. Each drawing starts from a window cleared to the night colour, because every
 * pixel of another colour counts as text.
 */
#include "render/frame.hpp"
#include "render/palette.hpp"
#include "render/text.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The box of all pixels that are not the night colour.
sf::IntRect litBox(const sf::Image& image) {
  // The first lit pixel replaces all four start values. Columns 10 to 14 give a width of 5. With
  // nothing lit the width is -1 - INT_MAX + 1, which is negative and does not overflow.
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  const sf::Vector2u size = image.getSize();
  for (unsigned y = 0; y < size.y; ++y) {
    for (unsigned x = 0; x < size.x; ++x) {
      if (image.getPixel(x, y) != toColor(kNight)) {
        left = std::min(left, static_cast<int>(x));
        right = std::max(right, static_cast<int>(x));
        top = std::min(top, static_cast<int>(y));
        bottom = std::max(bottom, static_cast<int>(y));
      }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

class TextTest : public ::testing::Test {
protected:
  void SetUp() override { openTestWindow(*game); }
  sf::IntRect drawAlone(const std::string& text, float x, float y, bool centred,
                        sf::Color color = toColor(kPale)) {
    game->window.clear(toColor(kNight));
    drawText(*game, text, x, y, 40, color, centred);
    submitDrawing(*game);
    return litBox(captureWindow(*game));
  }
  std::unique_ptr<Game> game = makeTestGame();
};

TEST_F(TextTest, CentredTextPutsTheMiddleOfItsGlyphsOnThePoint) {
  for (const char* text : {"FROSTLYN", "aceno", "Tindvoll!"}) {
    SCOPED_TRACE(text);
    // "aceno" has no tall letters, so centring the line box instead of the glyphs would show here.
    const sf::IntRect box = drawAlone(text, 640, 300, true);
    ASSERT_GT(box.width, 0);
    EXPECT_NEAR(box.left + box.width * 0.5, 640, 2.0);
    EXPECT_NEAR(box.top + box.height * 0.5, 300, 2.0);
  }
}

TEST_F(TextTest, UncentredTextStartsItsLineBoxAtThePoint) {
  const sf::IntRect box = drawAlone("POENG", 100, 200, false);
  // Measured at size 40 because drawAlone draws at that size; the two must change together.
  const sf::FloatRect bounds = textBounds(*game, "POENG", false, 40);
  EXPECT_NEAR(box.left, 100 + bounds.left, 2.0);
  EXPECT_NEAR(box.top, 200 + bounds.top, 2.0);
  EXPECT_GT(box.top, 200); // the glyphs sit below the line box's top by the font's bearing
}

TEST_F(TextTest, EmptyAndTransparentTextsDrawNothing) {
  // A negative width is litBox's sign that no pixel was lit.
  EXPECT_LT(drawAlone("", 640, 300, true).width, 0);
  EXPECT_LT(drawAlone("", 640, 300, false).width, 0);
  EXPECT_LT(drawAlone("HEI", 640, 300, true, sf::Color(255, 255, 255, 0)).width, 0);
}

TEST_F(TextTest, Utf8TextDecodesMultiByteLettersAsSingleCharacters) {
  // Five bytes make two characters: one of two bytes and one of three.
  EXPECT_EQ(fromUtf8("\xC3\xA6\xE2\x86\x90").getSize(), 2u);
  EXPECT_EQ(fromBytes("abc").getSize(), 3u);
  game->window.clear(toColor(kNight));
  // Drawn without drawAlone, which goes through drawText and its byte-wise reading.
  drawTextUtf8(*game, "\xE2\x86\x90 \xE2\x86\x92", 640, 300, 40, toColor(kPale), true);
  submitDrawing(*game);
  EXPECT_GT(litBox(captureWindow(*game)).width, 20); // the arrows have glyphs in the font
}

} // namespace

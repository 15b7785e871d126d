/*
 * Draws texts frame by frame and looks at which layouts the cache still holds afterwards.
 * submitDrawing ends a frame, and how long an unused layout stays is counted in such frames. The
 * last test draws nothing and compares measured bounds with those of SFML.
 */
#include "render/palette.hpp"
#include "render/text_cache.hpp"

#include "render/frame.hpp"
#include "render/text.hpp"
#include "test_support.hpp"

#include <SFML/Graphics/Text.hpp>
#include <gtest/gtest.h>

namespace {

class TextCacheTest : public ::testing::Test {
protected:
  void SetUp() override { openTestWindow(*game); }

  // One frame that draws these texts and nothing else.
  void drawFrameWith(std::initializer_list<const char*> texts) {
    game->window.clear(toColor(kNight));
    for (const char* text : texts) {
      drawText(*game, text, 100, 100, 20, toColor(kPale), true);
    }
    submitDrawing(*game);
  }

  const std::vector<LaidOutText>& entries() const { return game->drawing.texts.entries; }

  std::unique_ptr<Game> game = makeTestGame();
};

TEST_F(TextCacheTest, ATextIsLaidOutOnceWhileItIsDrawnFrameAfterFrame) {
  drawFrameWith({"POENG: 10"});
  ASSERT_EQ(entries().size(), 1u);
  // An unchanged address after the loop shows that the vertices were neither rebuilt nor moved.
  // 300 frames are more than the 120 an unused entry is kept.
  const sf::Vertex* layout = entries().front().quads.data();
  for (int i = 0; i < 300; ++i) {
    drawFrameWith({"POENG: 10"});
  }
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries().front().quads.data(), layout);
}

// Five calls leave four entries: size 20, size 22, the UTF-8 reading and the longer text. The
// fifth call finds the first one's layout.
TEST_F(TextCacheTest, BytesSizeAndDecodingEachMakeTheirOwnLayout) {
  drawText(*game, "POENG", 0, 0, 20, toColor(kPale), false);
  drawText(*game, "POENG", 0, 0, 22, toColor(kPale), false);
  drawTextUtf8(*game, "POENG", 0, 0, 20, toColor(kPale), false);
  drawText(*game, "POENG!", 0, 0, 20, toColor(kPale), false);
  drawText(*game, "POENG", 50, 50, 20, toColor(kBlue), true); // only placement and colour differ
  submitDrawing(*game);
  EXPECT_EQ(entries().size(), 4u);
}

TEST_F(TextCacheTest, TextsNoLongerDrawnAreForgottenAfterTwoSeconds) {
  drawFrameWith({"POENG: 10", "BOLGE: 1"});
  // The dropped text misses 120 frames here and is still held; the 121st, after the loop, removes
  // it.
  for (int i = 0; i < 120; ++i) {
    drawFrameWith({"BOLGE: 1"});
  }
  EXPECT_EQ(entries().size(), 2u); // kept for 120 frames
  drawFrameWith({"BOLGE: 1"});
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries().front().bytes, "BOLGE: 1");
}

TEST_F(TextCacheTest, MeasuredBoundsAreTheLibrarysOwn) {
  const struct {
    const char* text;
    bool utf8;
    unsigned size;
  } cases[] = {
      {"FROSTLYN", false, 72}, {"aceno", false, 13}, {"\xC3\x85se \xC3\x98rn", true, 28}, {"", false, 20}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    // Decoded the same way as the measured text, so the bounds can be compared without a
    // tolerance.
    const sf::Text reference(test.utf8 ? fromUtf8(test.text) : fromBytes(test.text), game->font, test.size);
    EXPECT_EQ(textBounds(*game, test.text, test.utf8, test.size), reference.getLocalBounds());
  }
}

} // namespace

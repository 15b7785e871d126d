/*
 * Checks that shapes and texts drawn in batches give the same pixels as the same shapes drawn one
 * call each. The oneCallPerShape flag in the game's drawing state chooses the path, and both
 * pictures come from the same window, so the first is captured before the second is drawn. Whole
 * screens are drawn twice from one state, while the random scenes keep a copy of the recorded list
 * and submit it again for the reference. Two tests also look at how many vertex lists were used
 * and what went into them.
 */
#include "render/batching.hpp"

#include "render/drawing_fixture.hpp"
#include "render/frame.hpp"
#include "render/shapes.hpp"
#include "support/screen_scenes.hpp"

#include <random>

namespace {

// The number of pixels that differ, and where the first one is.
::testing::AssertionResult samePixels(const sf::Image& batched, const sf::Image& reference) {
  // The reference sets the range, so the batched picture must be at least as large: getPixel does
  // not check its coordinates.
  const sf::Vector2u size = reference.getSize();
  long differing = 0;
  sf::Vector2u first;
  for (unsigned y = 0; y < size.y; ++y) {
    for (unsigned x = 0; x < size.x; ++x) {
      // Equality is exact and includes alpha. The && skips equal pixels, so differing++ counts
      // only unequal ones and yields 0 just once, at the first of them in reading order.
      if (batched.getPixel(x, y) != reference.getPixel(x, y) && differing++ == 0) {
        first = {x, y};
      }
    }
  }
  if (differing == 0) {
    return ::testing::AssertionSuccess();
  }
  const sf::Color a = batched.getPixel(first.x, first.y);
  const sf::Color b = reference.getPixel(first.x, first.y);
  return ::testing::AssertionFailure()
         << differing << " pixels differ; the first at (" << first.x << ", " << first.y << ") is ("
         << int(a.r) << ", " << int(a.g) << ", " << int(a.b) << ") batched and (" << int(b.r) << ", "
         << int(b.g) << ", " << int(b.b) << ") drawn one call per shape";
}

// The frame drawn in batches and drawn one call per shape.
std::pair<sf::Image, sf::Image> drawBothWays(Game& game) {
  game.drawing.oneCallPerShape = false;
  drawFrame(game);
  const sf::Image batched = captureWindow(game);
  game.drawing.oneCallPerShape = true;
  drawFrame(game);
  const sf::Image reference = captureWindow(game);
  // Back to batching, so that later draws of this game do not stay on the reference path.
  game.drawing.oneCallPerShape = false;
  return {batched, reference};
}

TEST(EveryPixelKept, EveryScreenLooksTheSameBatchedAsDrawnOneCallPerShape) {
  for (const ScreenScene& scene : screenScenes()) {
    SCOPED_TRACE(scene.file);
    auto game = openScene(scene);
    const auto [batched, reference] = drawBothWays(*game);
    EXPECT_TRUE(samePixels(batched, reference));
  }
}

// The busy wide frame: some 700 shapes and texts go out in a few vertex lists.
TEST(EveryPixelKept, APlayingFrameTakesAFewDrawCalls) {
  // The scene is picked by its place in the list; the name check below stops the test if that
  // order changes.
  const ScreenScene& wide = screenScenes()[7];
  ASSERT_STREQ(wide.file, "playing_wide.png");
  auto game = openScene(wide);
  drawFrame(*game);
  EXPECT_LT(game->drawing.batches.used, 20u);
  // The lower bound keeps a nearly empty frame from passing as a well batched one.
  EXPECT_GT(game->drawing.batches.used, 2u);
}

class RandomScenes : public DrawingTest {
protected:
  // The reference for a batched picture: what was recorded, drawn one call per shape.
  sf::Image drawOneCallPerShape(const DrawList& recorded) {
    // The empty layer adds nothing of its own, so drawLayer clears the window and submits exactly
    // this list.
    game().drawing.list = recorded;
    game().drawing.oneCallPerShape = true;
    const sf::Image reference = drawLayer([](Game&) {});
    game().drawing.oneCallPerShape = false;
    return reference;
  }
};

// Bytes outside ASCII are written as escapes, so the UTF-8 samples do not depend on the encoding
// of the source file.
const char* const kSampleTexts[] = {"POENG: 1250",
                                    "AVAWAT To",
                                    "[ SPACE ] Start",
                                    "\xC3\x85se \xC3\x98rn|",
                                    "\xE2\x86\x90 \xE2\x86\x92",
                                    "",
                                    "50-200 pt",
                                    "Ta en pust..."};

// Shapes of every kind the game uses and others it might, at awkward positions.
void appendRandomShape(DrawList& list, std::mt19937& random) {
  std::uniform_real_distribution<float> unit(0, 1);
  auto colour = [&] { return sf::Color(random() % 256, random() % 256, random() % 256, random() % 256); };
  // Rounded to hundredths, so edges fall at many different fractions of a pixel: a draw of 0.12345
  // gives 15801.6, rounded to 15802, and x = 158.02.
  const sf::Vector2f position{std::round(unit(random) * 128000) / 100,
                              std::round(unit(random) * 96000) / 100};
  const Blend blend = unit(random) < 0.4f ? Blend::Add : Blend::Alpha;
  // The append functions return the new primitive by reference; the steps below change it where it
  // stands in the list.
  Primitive& shape = unit(random) < 0.5f
                         ? appendCircle(list, 0.5f + 40 * unit(random), position, colour(), blend)
                         : appendRectangle(list, {1 + 60 * unit(random), 1 + 60 * unit(random)}, {0, 0},
                                           position, colour(), blend);
  // Puts some shapes on the middle of a pixel column, where x = 412.37 becomes 412.5, and moves
  // the origin to half the size so that the shape is centred on that point.
  if (unit(random) < 0.3f) {
    shape.position.x = std::floor(shape.position.x) + 0.5f;
    shape.origin = shape.size * 0.5f;
  }
  if (unit(random) < 0.15f) {
    shape.scale = {1, 0.5f};
  }
  if (unit(random) < 0.4f) {
    const float thicknesses[] = {1, 1.5f, 2};
    shape.outline = thicknesses[random() % 3];
    shape.outlineColor = colour();
  }
}

void appendRandomText(DrawList& list, std::mt19937& random) {
  std::uniform_real_distribution<float> unit(0, 1);
  const unsigned sizes[] = {12, 13, 16, 20, 22, 28, 38, 48, 72};
  const TextAnchor anchors[] = {TextAnchor::LineTopLeft, TextAnchor::GlyphCentre, TextAnchor::GlyphRightEdge};
  // The 9 and the 3 are the lengths of the two arrays above and must change with them. Alpha runs
  // from 128 to 255, so a text is at least half opaque.
  appendText(list, kSampleTexts[random() % std::size(kSampleTexts)], unit(random) < 0.5f, sizes[random() % 9],
             sf::Color(random() % 256, random() % 256, random() % 256, 128 + random() % 128),
             {std::round(unit(random) * 128000) / 100, std::round(unit(random) * 96000) / 100},
             anchors[random() % 3]);
}

TEST_F(RandomScenes, ShapesAndTextsInAnyOrderLookTheSameBatched) {
  // Whole-pixel lines along columns and rows become rectangles; a slanted one stays a line.
  const sf::Color grid{10, 40, 80, 30};
  // Vertices are taken in pairs, one line each: x = 60 from top to bottom, y = 120 from left to
  // right, then the slanted one.
  const std::vector<sf::Vertex> lines{{{60, 0}, grid},     {{60, 960}, grid}, {{0, 120}, grid},
                                      {{1280, 120}, grid}, {{10, 10}, grid},  {{300, 200}, grid}};
  // Fixed seeds let a failing scene be drawn again. How the numbers fall may vary between standard
  // libraries, but both pictures come from the same recorded list, so the comparison holds for any
  // scene.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    DrawList& list = game().drawing.list;
    appendLines(list, lines.data(), lines.size());
    for (int i = 0; i < 600; ++i) {
      if (random() % 5 == 0) {
        appendRandomText(list, random);
      } else {
        appendRandomShape(list, random);
      }
    }
    // Copied before the list is submitted, so that the reference starts from the same records
    // whatever drawing does to the list.
    const DrawList recorded = list;
    const sf::Image batched = drawLayer([](Game&) {});
    EXPECT_TRUE(samePixels(batched, drawOneCallPerShape(recorded)));
  }
}

// Small shapes are drawn as the whole pixels they cover: centres exactly on their
// edges (half-pixel positions, outlines of 1.5) must go to the same side.
TEST_F(RandomScenes, SmallShapesOnHalfPixelsLookTheSameInAWideWindow) {
  resize(1280, 720);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0, 1);
  DrawList& list = game().drawing.list;
  for (int i = 0; i < 1500; ++i) {
    // Adds 0, 0.5 or 1 to a whole number, so positions land on pixel edges and pixel centres
    // alike: 300 gives 300, 300.5 or 301.
    const sf::Vector2f position{std::floor(unit(random) * 1280) + 0.5f * static_cast<float>(random() % 3),
                                std::floor(unit(random) * 720) + 0.5f * static_cast<float>(random() % 3)};
    const sf::Color colour(random() % 256, random() % 256, random() % 256, 64 + random() % 192);
    const Blend blend = random() % 2 == 0 ? Blend::Add : Blend::Alpha;
    Primitive& shape = random() % 2 == 0
                           ? appendCircle(list, 0.25f + 8 * unit(random), position, colour, blend)
                           : appendRectangle(list, {0.5f + 12 * unit(random), 0.5f + 12 * unit(random)},
                                             {0, 0}, position, colour, blend);
    if (random() % 3 == 0) {
      setOutline(shape, random() % 2 == 0 ? 1.5f : 1, sf::Color(random() % 256, 200, 100, 180));
    }
  }
  const DrawList recorded = list;
  const sf::Image batched = drawLayer([](Game&) {});
  EXPECT_TRUE(samePixels(batched, drawOneCallPerShape(recorded)));
}

// A primitive joins the earliest vertex list of its kind drawn after everything
// that overlaps it; one that overlaps a later list of another kind starts a new one.
TEST_F(RandomScenes, OverlappingShapesKeepTheirOrderAndApartOnesShareAList) {
  DrawList& list = game().drawing.list;
  appendCircle(list, 30, {200, 200}, {200, 40, 40, 120}, Blend::Add);
  drawLayer([](Game&) {});
  // Measured rather than written down, so the check on the first list below does not depend on how
  // many vertices a circle gets.
  const std::size_t oneLargeCircle = game().drawing.batches.batches[0].vertices.size();

  appendCircle(list, 30, {200, 200}, {200, 40, 40, 120}, Blend::Add);
  appendRectangle(list, {40, 40}, {20, 20}, {200, 200}, {40, 200, 40, 160}, Blend::Alpha);
  appendCircle(list, 10, {210, 200}, {40, 40, 200, 200}, Blend::Add);
  appendCircle(list, 30, {600, 600}, {200, 200, 40, 120}, Blend::Add); // far from the others
  const DrawList recorded = list;
  const sf::Image batched = drawLayer([](Game&) {});
  const BatchSet& set = game().drawing.batches;
  // The rectangle spans 180 to 220 and covers part of the first circle, so it needs a second list.
  // The small circle lies over the rectangle and cannot go back to the first list, which makes
  // three. The circle at 600 overlaps nothing and is free to join the first.
  ASSERT_EQ(set.used, 3u);
  EXPECT_EQ(set.batches[0].blend, Blend::Add);
  EXPECT_EQ(set.batches[1].blend, Blend::Alpha);
  EXPECT_EQ(set.batches[2].blend, Blend::Add);
  // Twice and not three times, because the circle drawn for the measurement has left the list by
  // the time the second scene is submitted.
  EXPECT_EQ(set.batches[0].vertices.size(), 2 * oneLargeCircle); // the far one joined the first list
  EXPECT_TRUE(samePixels(batched, drawOneCallPerShape(recorded)));
}

} // namespace

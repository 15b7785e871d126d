/*
 * Checks which pixels a polygon covers, a pixel counting when its centre lies inside. Corners are
 * given in clip coordinates, snapPolygon turns them into a SnappedPolygon or refuses, and
 * coveredRectangles lists the covered pixels as rectangles, leaving out those of an inner polygon.
 */
#include "render/pixel_cover.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const Viewport kWindow{1280, 960};

// Clip coordinates of a window point, as the projection of the default view gives them.
sf::Vector2f clipOf(float x, float y) { return {x / 640 - 1, 1 - y / 480}; }

// Corners in order around the square, starting at the top left.
std::vector<sf::Vector2f> square(float left, float top, float side) {
  return {clipOf(left, top), clipOf(left + side, top), clipOf(left + side, top + side),
          clipOf(left, top + side)};
}

TEST(PixelCover, ASquareCoversTheCentresInsideIt) {
  SnappedPolygon polygon;
  ASSERT_TRUE(snapPolygon(square(10.2f, 20.2f, 5), kWindow, polygon));
  std::vector<sf::IntRect> rectangles;
  coveredRectangles(polygon, SnappedPolygon{}, kWindow, rectangles);
  ASSERT_EQ(rectangles.size(), 1u);
  EXPECT_EQ(rectangles[0], sf::IntRect(10, 20, 5, 5)); // centres 10.5 to 14.5, 20.5 to 24.5
}

TEST(PixelCover, AnOutlineIsItsOuterShapeWithoutTheInner) {
  SnappedPolygon outer, inner;
  ASSERT_TRUE(snapPolygon(square(9.2f, 19.2f, 7), kWindow, outer));
  ASSERT_TRUE(snapPolygon(square(10.2f, 20.2f, 5), kWindow, inner));
  std::vector<sf::IntRect> rectangles;
  coveredRectangles(outer, inner, kWindow, rectangles);
  int pixels = 0;
  for (const sf::IntRect& r : rectangles) {
    pixels += r.width * r.height;
    EXPECT_FALSE(r.intersects({10, 20, 5, 5}));
  }
  // How the ring is split into rectangles is left open; only the area counts, here 49 - 25 = 24
  // pixels.
  EXPECT_EQ(pixels, 7 * 7 - 5 * 5);
}

// Shapes that cannot be told exactly are left to their triangles.
TEST(PixelCover, BentSpeckAndAmbiguousPolygonsAreRefused) {
  SnappedPolygon polygon;
  // The third corner dents the right side inwards, so the polygon is not convex.
  const std::vector<sf::Vector2f> bent{clipOf(10, 10), clipOf(20, 10), clipOf(12, 12), clipOf(20, 20),
                                       clipOf(10, 20)};
  EXPECT_FALSE(snapPolygon(bent, kWindow, polygon));
  // A side of 0.01 pixel is less than three steps of 1/256.
  EXPECT_FALSE(snapPolygon(square(10.2f, 20.2f, 0.01f), kWindow, polygon));
  // A corner whose fused and separate multiply-adds snap to different steps.
  float ambiguous = 0;
  // Walks through neighbouring floats. The fused value is rounded to float once, the separate one
  // after the product and again after the sum, so now and then they land on different 1/256 steps.
  for (float x = 0.1f; x < 0.2f && ambiguous == 0; x = std::nextafter(x, 1.0f)) {
    const auto fused = static_cast<float>(static_cast<double>(x) * 640 + 640);
    const float separate = x * 640 + 640;
    if (std::lrint(fused * 256) != std::lrint(separate * 256)) {
      ambiguous = x;
    }
  }
  ASSERT_NE(ambiguous, 0);
  EXPECT_FALSE(
      snapPolygon({{ambiguous, 0.5f}, {0.3f, 0.5f}, {0.3f, 0.4f}, {ambiguous, 0.4f}}, kWindow, polygon));
}

} // namespace

#pragma once

// Which pixels the GL driver's rasteriser fills for a shape, found the way it
// finds them: the corners mapped onto the window and snapped to 1/256 of a pixel,
// each pixel centre tested against every edge in whole numbers, and a centre that
// lies on an edge given to one side only. A shape drawn as the whole-pixel
// rectangles it covers costs the rasteriser far less than its thin triangles
// (above all a circle's), and blends into the very same pixels.

#include <SFML/Graphics/Rect.hpp>
#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <vector>

// The window's size in pixels: the viewport that maps clip space onto it.
struct Viewport {
  float width = 0;
  float height = 0;
};

// One edge of a snapped convex polygon: its start and direction in 1/256 pixels,
// the polygon's inside on its left.
struct SnappedEdge {
  std::int64_t x, y;
  std::int64_t dx, dy;
};

struct SnappedPolygon {
  std::vector<SnappedEdge> edges;                        // none: it covers nothing
  std::int64_t top = 0, bottom = 0, left = 0, right = 0; // bounds, in 1/256 pixels
};

// Snaps a convex polygon given by its corners in clip space, in order around it.
// False when a corner lies so near a snapping step that the driver's rounding
// cannot be told, or the snapped polygon is not convex or is a mere speck; the
// shape must then be drawn as triangles.
bool snapPolygon(const std::vector<sf::Vector2f>& corners, const Viewport& viewport, SnappedPolygon& polygon);

// The first and last pixel column of `row` whose centre the polygon covers
// (last < first: none).
struct ColumnRange {
  std::int64_t first = 0;
  std::int64_t last = -1;
};
ColumnRange coveredColumns(const SnappedPolygon& polygon, std::int64_t row);

// The pixels of `outer` that are not `inner`'s (inner may cover nothing), within
// the window, as rectangles of whole pixels, row runs of equal extent merged.
void coveredRectangles(const SnappedPolygon& outer, const SnappedPolygon& inner, const Viewport& viewport,
                       std::vector<sf::IntRect>& rectangles);

#include "render/pixel_cover.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Fixed = std::int64_t; // 1/256 of a pixel

constexpr Fixed kOne = 256;
constexpr Fixed kHalf = 128;

Fixed floorDiv(Fixed a, Fixed b) { return a / b - static_cast<Fixed>((a % b != 0) && ((a < 0) != (b < 0))); }

// The window coordinate of a clip coordinate in 1/256 pixels, as the driver maps
// and snaps it; false when a fused multiply-add and a separate one round to
// different steps, as the driver may use either. (In double the product and the
// sum are exact, so rounding them to float gives the fused result.)
bool snap(float clip, float scale, float offset, Fixed& fixed) {
  const auto fused = static_cast<float>(static_cast<double>(clip) * scale + offset);
  const float separate = clip * scale + offset;
  fixed = std::lrint(fused * static_cast<float>(kOne));
  return fixed == std::lrint(separate * static_cast<float>(kOne));
}

// A centre exactly on an edge belongs to the polygon when the edge runs up the
// window, or leftward along a row: the driver's rule in a window's orientation.
bool takesCentresOnIt(const SnappedEdge& e) { return e.dy < 0 || (e.dy == 0 && e.dx < 0); }

// Narrows [first, last] to the columns whose centres on row centre `cy` lie inside
// the edge: dx (cy - y) - dy (cx - x) > 0, with cx = 256 column + 128.
void clipToEdge(const SnappedEdge& e, Fixed cy, ColumnRange& range) {
  const Fixed k = e.dx * (cy - e.y) + e.dy * e.x;
  const bool tie = takesCentresOnIt(e);
  if (e.dy == 0) {
    if (k < 0 || (k == 0 && !tie)) {
      range.last = range.first - 1;
    }
  } else if (e.dy > 0) { // cx < k / dy
    const Fixed cxMax = tie ? floorDiv(k, e.dy) : floorDiv(k - 1, e.dy);
    range.last = std::min(range.last, floorDiv(cxMax - kHalf, kOne));
  } else { // cx > -k / d
    const Fixed d = -e.dy;
    const Fixed cxMin = tie ? -floorDiv(k, d) : floorDiv(-k, d) + 1;
    range.first = std::max(range.first, -floorDiv(kHalf - cxMin, kOne));
  }
}

// The runs of `row` covered by outer but not inner: none, one or two.
int rowRuns(const SnappedPolygon& outer, const SnappedPolygon& inner, Fixed row, Fixed width,
            std::array<ColumnRange, 2>& runs) {
  ColumnRange covered = coveredColumns(outer, row);
  covered.first = std::max<Fixed>(covered.first, 0);
  covered.last = std::min(covered.last, width - 1);
  if (covered.last < covered.first) {
    return 0;
  }
  const ColumnRange hole = inner.edges.empty() ? ColumnRange{} : coveredColumns(inner, row);
  if (hole.last < hole.first || hole.last < covered.first || hole.first > covered.last) {
    runs[0] = covered;
    return 1;
  }
  int count = 0;
  if (hole.first > covered.first) {
    runs[count++] = {covered.first, hole.first - 1};
  }
  if (hole.last < covered.last) {
    runs[count++] = {hole.last + 1, covered.last};
  }
  return count;
}

// Whether every turn from one edge to the next goes the same way: snapping may
// bend a tiny polygon, and only a convex one is covered edge by edge.
// (`turn` is the sign of the corners' own order: edges keep the products' sign
// when both are reversed.)
bool isConvex(const std::vector<SnappedEdge>& edges, Fixed turn) {
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const SnappedEdge& a = edges[i];
    const SnappedEdge& b = edges[i + 1 == edges.size() ? 0 : i + 1];
    if (turn * (a.dx * b.dy - a.dy * b.dx) < 0) {
      return false;
    }
  }
  return true;
}

// A polygon's corners in 1/256 pixels, the first repeated after the last.
struct SnappedCorners {
  std::array<Fixed, 65> xs, ys;
  std::size_t count = 0;
};

// The corners in window coordinates of 1/256 pixel; false where the driver's rounding cannot be told.
bool snapToSubpixels(const std::vector<sf::Vector2f>& corners, const Viewport& viewport,
                     SnappedCorners& snapped) {
  const std::size_t n = corners.size();
  if (n < 3 || n >= snapped.xs.size()) {
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!snap(corners[i].x, viewport.width / 2, viewport.width / 2, snapped.xs[i]) ||
        !snap(corners[i].y, -(viewport.height / 2), viewport.height / 2, snapped.ys[i])) {
      return false;
    }
  }
  snapped.xs[n] = snapped.xs[0];
  snapped.ys[n] = snapped.ys[0];
  snapped.count = n;
  return true;
}

Fixed twiceTheArea(const SnappedCorners& c) {
  Fixed area = 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    area += c.xs[i] * c.ys[i + 1] - c.xs[i + 1] * c.ys[i];
  }
  return area;
}

// The edges between distinct corners, turned so the inside is on their left, and the bounds.
void addEdges(const SnappedCorners& c, Fixed sign, SnappedPolygon& polygon) {
  polygon.left = polygon.right = c.xs[0];
  polygon.top = polygon.bottom = c.ys[0];
  for (std::size_t i = 0; i < c.count; ++i) {
    if (c.xs[i] != c.xs[i + 1] || c.ys[i] != c.ys[i + 1]) {
      polygon.edges.push_back(
          {c.xs[i], c.ys[i], sign * (c.xs[i + 1] - c.xs[i]), sign * (c.ys[i + 1] - c.ys[i])});
    }
    polygon.left = std::min(polygon.left, c.xs[i]);
    polygon.right = std::max(polygon.right, c.xs[i]);
    polygon.top = std::min(polygon.top, c.ys[i]);
    polygon.bottom = std::max(polygon.bottom, c.ys[i]);
  }
}

// A rectangle of whole pixels by its first and last column and row.
struct PixelBox {
  Fixed left = 0, right = -1, top = 0, bottom = -1;
  bool empty() const { return right < left || bottom < top; }
};

bool isAxisAlignedRectangle(const SnappedPolygon& polygon) {
  return polygon.edges.size() == 4 &&
         std::all_of(polygon.edges.begin(), polygon.edges.end(),
                     [](const SnappedEdge& e) { return e.dx == 0 || e.dy == 0; });
}

// The first row from `from` on, stepping by `step` through three rows, that the
// polygon covers; `otherwise` when none is.
Fixed firstCoveredRow(const SnappedPolygon& polygon, Fixed from, Fixed step, Fixed otherwise) {
  for (Fixed row = from; row != from + 3 * step; row += step) {
    const ColumnRange columns = coveredColumns(polygon, row);
    if (columns.last >= columns.first) {
      return row;
    }
  }
  return otherwise;
}

// An axis-aligned rectangle's pixels: every covered row covers the same columns,
// so only the rows at its top and bottom edges need testing.
PixelBox pixelBox(const SnappedPolygon& polygon, const Viewport& viewport) {
  PixelBox box;
  const Fixed top = floorDiv(polygon.top, kOne);
  const Fixed bottom = floorDiv(polygon.bottom, kOne);
  box.top = firstCoveredRow(polygon, top - 1, 1, top + 1);
  box.bottom = firstCoveredRow(polygon, bottom + 1, -1, bottom - 1);
  const ColumnRange columns = coveredColumns(polygon, std::clamp(box.top, top - 1, bottom + 1));
  box.left = std::max<Fixed>(columns.first, 0);
  box.right = std::min(columns.last, static_cast<Fixed>(viewport.width) - 1);
  box.top = std::max<Fixed>(box.top, 0);
  box.bottom = std::min(box.bottom, static_cast<Fixed>(viewport.height) - 1);
  return box;
}

void addBox(const PixelBox& box, std::vector<sf::IntRect>& rectangles) {
  if (!box.empty()) {
    rectangles.emplace_back(static_cast<int>(box.left), static_cast<int>(box.top),
                            static_cast<int>(box.right - box.left + 1),
                            static_cast<int>(box.bottom - box.top + 1));
  }
}

// The outer box without the inner one: bands above and below it, parts beside it.
void subtractBox(const PixelBox& outer, const PixelBox& inner, std::vector<sf::IntRect>& rectangles) {
  if (inner.empty() || inner.right < outer.left || inner.left > outer.right || inner.bottom < outer.top ||
      inner.top > outer.bottom) {
    addBox(outer, rectangles);
    return;
  }
  addBox({outer.left, outer.right, outer.top, inner.top - 1}, rectangles);
  const Fixed top = std::max(outer.top, inner.top);
  const Fixed bottom = std::min(outer.bottom, inner.bottom);
  addBox({outer.left, inner.left - 1, top, bottom}, rectangles);
  addBox({inner.right + 1, outer.right, top, bottom}, rectangles);
  addBox({outer.left, outer.right, inner.bottom + 1, outer.bottom}, rectangles);
}

// Rectangles still growing downward, row by row.
struct OpenRectangles {
  std::array<sf::IntRect, 2> rectangles{};
  int count = 0;
};

// Extends the open rectangles by this row's runs where they match; closes the rest.
void addRow(OpenRectangles& open, const std::array<ColumnRange, 2>& runs, int runCount, int row,
            std::vector<sf::IntRect>& closed) {
  OpenRectangles next;
  for (int r = 0; r < runCount; ++r) {
    const int left = static_cast<int>(runs[r].first);
    const int width = static_cast<int>(runs[r].last - runs[r].first + 1);
    sf::IntRect grown{left, row, width, 1};
    for (int o = 0; o < open.count; ++o) {
      sf::IntRect& candidate = open.rectangles[o];
      if (candidate.width > 0 && candidate.left == left && candidate.width == width) {
        grown = {left, candidate.top, width, candidate.height + 1};
        candidate.width = 0; // taken
      }
    }
    next.rectangles[next.count++] = grown;
  }
  for (int o = 0; o < open.count; ++o) {
    if (open.rectangles[o].width > 0) {
      closed.push_back(open.rectangles[o]);
    }
  }
  open = next;
}

} // namespace

bool snapPolygon(const std::vector<sf::Vector2f>& corners, const Viewport& viewport,
                 SnappedPolygon& polygon) {
  polygon.edges.clear();
  SnappedCorners snapped;
  if (!snapToSubpixels(corners, viewport, snapped)) {
    return false;
  }
  const Fixed area = twiceTheArea(snapped);
  if (area == 0) {
    return true;
  }
  const Fixed sign = area > 0 ? 1 : -1;
  addEdges(snapped, sign, polygon);
  // A speck of a polygon is left to the triangles, whatever its snapped shape.
  const bool speck = polygon.right - polygon.left < kOne / 8 || polygon.bottom - polygon.top < kOne / 8;
  return !speck && isConvex(polygon.edges, sign);
}

ColumnRange coveredColumns(const SnappedPolygon& polygon, std::int64_t row) {
  const Fixed cy = row * kOne + kHalf;
  if (polygon.edges.empty() || cy < polygon.top || cy > polygon.bottom) {
    return {};
  }
  // In a convex polygon only the edges that reach the row bound it.
  ColumnRange range{floorDiv(polygon.left, kOne) - 1, floorDiv(polygon.right, kOne) + 1};
  for (const SnappedEdge& e : polygon.edges) {
    if (std::min(e.y, e.y + e.dy) <= cy && cy <= std::max(e.y, e.y + e.dy)) {
      clipToEdge(e, cy, range);
    }
  }
  return range;
}

void coveredRectangles(const SnappedPolygon& outer, const SnappedPolygon& inner, const Viewport& viewport,
                       std::vector<sf::IntRect>& rectangles) {
  if (outer.edges.empty()) {
    return;
  }
  if (isAxisAlignedRectangle(outer) && (inner.edges.empty() || isAxisAlignedRectangle(inner))) {
    subtractBox(pixelBox(outer, viewport), inner.edges.empty() ? PixelBox{} : pixelBox(inner, viewport),
                rectangles);
    return;
  }
  const auto width = static_cast<Fixed>(viewport.width);
  const Fixed firstRow = std::max<Fixed>(floorDiv(outer.top, kOne) - 1, 0);
  const Fixed lastRow = std::min(floorDiv(outer.bottom, kOne) + 1, static_cast<Fixed>(viewport.height) - 1);
  OpenRectangles open;
  std::array<ColumnRange, 2> runs;
  for (Fixed row = firstRow; row <= lastRow; ++row) {
    addRow(open, runs, rowRuns(outer, inner, row, width, runs), static_cast<int>(row), rectangles);
  }
  addRow(open, runs, 0, static_cast<int>(lastRow + 1), rectangles);
}

#include "render/batching.hpp"

#include "render/pixel_cover.hpp"

#include <SFML/Graphics/View.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Pixels per side of the overlap grid's cells: finer than the gaps between the
// enemies' glows, so the formation's shapes batch by kind.
constexpr unsigned kCellSize = 8;

void resetGrid(OverlapGrid& grid, sf::Vector2u size) {
  grid.columns = size.x / kCellSize + 2;
  grid.rows = size.y / kCellSize + 2;
  grid.lastBatch.assign(static_cast<std::size_t>(grid.columns) * grid.rows, -1);
}

// The cells a box touches, widened by a pixel for the pixels its edges reach.
struct CellRange {
  unsigned left, top, right, bottom;
};
CellRange cellsOf(const OverlapGrid& grid, const sf::FloatRect& box) {
  auto cell = [](float pixel, unsigned count) {
    const float index = std::floor(pixel / static_cast<float>(kCellSize));
    return static_cast<unsigned>(std::clamp(index, 0.0f, static_cast<float>(count - 1)));
  };
  return {cell(box.left - 1, grid.columns), cell(box.top - 1, grid.rows),
          cell(box.left + box.width + 1, grid.columns), cell(box.top + box.height + 1, grid.rows)};
}

std::int32_t latestOverlap(const OverlapGrid& grid, const CellRange& cells) {
  std::int32_t latest = -1;
  for (unsigned y = cells.top; y <= cells.bottom; ++y) {
    const std::int32_t* row = &grid.lastBatch[static_cast<std::size_t>(y) * grid.columns];
    latest = std::max(latest, *std::max_element(row + cells.left, row + cells.right + 1));
  }
  return latest;
}

void markCells(OverlapGrid& grid, const CellRange& cells, std::int32_t batch) {
  for (unsigned y = cells.top; y <= cells.bottom; ++y) {
    std::int32_t* row = &grid.lastBatch[static_cast<std::size_t>(y) * grid.columns];
    std::fill(row + cells.left, row + cells.right + 1, batch);
  }
}

struct BatchState {
  Blend blend = Blend::Alpha;
  const sf::Texture* texture = nullptr;
  sf::PrimitiveType type = sf::Triangles;
};

bool hasState(const Batch& batch, const BatchState& state) {
  return batch.blend == state.blend && batch.texture == state.texture && batch.type == state.type;
}

// The earliest batch of the same state that draws after everything overlapping
// the box; a new batch when there is none.
std::vector<sf::Vertex>& batchFor(BatchSet& set, const BatchState& state, const sf::FloatRect& box) {
  const CellRange cells = cellsOf(set.grid, box);
  std::size_t index = static_cast<std::size_t>(std::max(latestOverlap(set.grid, cells), 0));
  while (index < set.used && !hasState(set.batches[index], state)) {
    ++index;
  }
  if (index == set.used) {
    if (set.used == set.batches.size()) {
      set.batches.emplace_back();
    }
    Batch& batch = set.batches[set.used++];
    batch.blend = state.blend;
    batch.texture = state.texture;
    batch.type = state.type;
    batch.vertices.clear();
  }
  markCells(set.grid, cells, static_cast<std::int32_t>(index));
  return set.batches[index].vertices;
}

void addTriangles(std::vector<sf::Vertex>& out, const std::vector<sf::Vector2f>& points,
                  const Placement& clip, sf::Color color) {
  for (const sf::Vector2f p : points) {
    out.emplace_back(place(clip, p), color);
  }
}

// Circles at most this many pixels high are drawn as the pixels they cover.
constexpr float kSmallCircle = 16;

// The clip coordinates that the driver maps onto whole window pixels.
sf::Vector2f clipOfPixel(const Viewport& viewport, int x, int y) {
  return {static_cast<float>(x) / (viewport.width / 2) - 1,
          1 - static_cast<float>(y) / (viewport.height / 2)};
}

void addRectangles(std::vector<sf::Vertex>& out, const std::vector<sf::IntRect>& rectangles,
                   const Viewport& viewport, sf::Color color) {
  for (const sf::IntRect& r : rectangles) {
    const sf::Vertex topLeft(clipOfPixel(viewport, r.left, r.top), color);
    const sf::Vertex topRight(clipOfPixel(viewport, r.left + r.width, r.top), color);
    const sf::Vertex bottomRight(clipOfPixel(viewport, r.left + r.width, r.top + r.height), color);
    const sf::Vertex bottomLeft(clipOfPixel(viewport, r.left, r.top + r.height), color);
    out.insert(out.end(), {topLeft, topRight, bottomRight, topLeft, bottomRight, bottomLeft});
  }
}

// The local corners placed in clip space and snapped as the driver snaps them.
bool placeAndSnap(const std::vector<sf::Vector2f>& local, const Placement& clip, BatchSet& set,
                  SnappedPolygon& polygon) {
  set.corners.clear();
  for (const sf::Vector2f p : local) {
    set.corners.push_back(place(clip, p));
  }
  return snapPolygon(set.corners, set.viewport, polygon);
}

// The shape as the whole-pixel rectangles its fill and outline cover; false when
// a corner is too near a snapping step to tell, and nothing was added.
bool addCoveredPixels(std::vector<sf::Vertex>& out, BatchSet& set, const Placement& clip,
                      const Primitive& primitive) {
  const bool outlined = !set.shape.outerPoints.empty();
  if (!placeAndSnap(set.shape.points, clip, set, set.inner) ||
      (outlined && !placeAndSnap(set.shape.outerPoints, clip, set, set.outer))) {
    return false;
  }
  set.rectangles.clear();
  coveredRectangles(set.inner, SnappedPolygon{}, set.viewport, set.rectangles);
  addRectangles(out, set.rectangles, set.viewport, primitive.fill);
  if (outlined) {
    set.rectangles.clear();
    coveredRectangles(set.outer, set.inner, set.viewport, set.rectangles);
    addRectangles(out, set.rectangles, set.viewport, primitive.outlineColor);
  }
  return true;
}

void addShape(BatchSet& set, const sf::Transform& projection, const Primitive& primitive) {
  outlineShape(primitive, set.shape);
  const Placement placement = placementOf(primitive.origin, primitive.position, primitive.scale);
  const Placement clip = clipPlacement(projection, placement);
  const sf::FloatRect box = placeBox(placement, set.shape.extent);
  std::vector<sf::Vertex>& out = batchFor(set, {primitive.blend}, box);
  // A rectangle covers one to five rectangles of pixels, a small circle a few; a
  // large circle many thin rows, which its triangles draw faster.
  const bool fewRectangles = primitive.kind == PrimitiveKind::Rectangle || box.height <= kSmallCircle;
  if (!fewRectangles || !addCoveredPixels(out, set, clip, primitive)) {
    triangulate(set.shape);
    addTriangles(out, set.shape.fill, clip, primitive.fill);
    addTriangles(out, set.shape.outline, clip, primitive.outlineColor);
  }
}

void addText(BatchSet& set, const sf::Transform& projection, const LaidOutText& text,
             const Primitive& primitive) {
  const Placement placement =
      placementOf(textOrigin(text.bounds, primitive.anchor), primitive.position, {1, 1});
  const Placement clip = clipPlacement(projection, placement);
  std::vector<sf::Vertex>& out =
      batchFor(set, {Blend::Alpha, text.texture}, placeBox(placement, text.extent));
  for (const sf::Vertex& v : text.quads) {
    out.emplace_back(place(clip, v.position), primitive.fill, v.texCoords);
  }
}

bool onWholePixels(sf::Vector2f p) { return std::floor(p.x) == p.x && std::floor(p.y) == p.y; }

// A line between whole-pixel points along a column or a row covers the pixels of a
// rectangle one pixel wide: the column left of a vertical line, the row below a
// horizontal one. Drawn so, it joins the other shapes' batch.
std::optional<Primitive> lineAsRectangle(const sf::Vertex& a, const sf::Vertex& b) {
  const sf::Vector2f p = a.position;
  const sf::Vector2f q = b.position;
  if (a.color != b.color || !onWholePixels(p) || !onWholePixels(q) || (p.x != q.x && p.y != q.y)) {
    return std::nullopt;
  }
  const bool vertical = p.x == q.x;
  const sf::Vector2f low{std::min(p.x, q.x), std::min(p.y, q.y)};
  Primitive rectangle;
  rectangle.size = vertical ? sf::Vector2f(1, std::abs(q.y - p.y)) : sf::Vector2f(std::abs(q.x - p.x), 1);
  rectangle.position = vertical ? low - sf::Vector2f(1, 0) : low;
  rectangle.fill = a.color;
  return rectangle;
}

void addLines(BatchSet& set, const sf::Transform& projection, const Primitive& lines) {
  const Placement clip = clipPlacement(projection, Placement{});
  for (std::uint32_t i = 0; i + 1 < lines.lineEndCount; i += 2) {
    const sf::Vertex& a = lines.lineEnds[i];
    const sf::Vertex& b = lines.lineEnds[i + 1];
    if (const std::optional<Primitive> rectangle = lineAsRectangle(a, b)) {
      addShape(set, projection, *rectangle);
      continue;
    }
    const sf::Vector2f low{std::min(a.position.x, b.position.x), std::min(a.position.y, b.position.y)};
    const sf::Vector2f high{std::max(a.position.x, b.position.x), std::max(a.position.y, b.position.y)};
    std::vector<sf::Vertex>& out = batchFor(set, {Blend::Alpha, nullptr, sf::Lines}, {low, high - low});
    out.emplace_back(place(clip, a.position), a.color, a.texCoords);
    out.emplace_back(place(clip, b.position), b.color, b.texCoords);
  }
}

// Lays out every text before the first draw, so the glyph pages are complete.
void fillBatches(const sf::Font& font, const DrawList& list, TextCache& texts, BatchSet& set,
                 const sf::Transform& projection) {
  for (const Primitive& primitive : list.primitives) {
    switch (primitive.kind) {
    case PrimitiveKind::Text:
      addText(set, projection,
              layOutText(texts, font, textOf(list, primitive), primitive.utf8, primitive.characterSize),
              primitive);
      break;
    case PrimitiveKind::Lines: addLines(set, projection, primitive); break;
    case PrimitiveKind::Rectangle:
    case PrimitiveKind::Circle: addShape(set, projection, primitive); break;
    }
  }
}

} // namespace

void drawBatched(sf::RenderWindow& window, const sf::Font& font, const DrawList& list, TextCache& texts,
                 BatchSet& set) {
  set.used = 0;
  resetGrid(set.grid, window.getSize());
  set.viewport = {static_cast<float>(window.getSize().x), static_cast<float>(window.getSize().y)};
  const sf::View view = window.getView();
  fillBatches(font, list, texts, set, view.getTransform());
  // The vertices are in clip space already: a view whose projection is the identity.
  window.setView(sf::View({0, 0}, {2, -2}));
  for (std::size_t i = 0; i < set.used; ++i) {
    const Batch& batch = set.batches[i];
    const sf::BlendMode mode = batch.blend == Blend::Add ? sf::BlendAdd : sf::BlendAlpha;
    window.draw(batch.vertices.data(), batch.vertices.size(), batch.type,
                sf::RenderStates(mode, sf::Transform(), batch.texture, nullptr));
  }
  window.setView(view);
}

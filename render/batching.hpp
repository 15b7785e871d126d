#pragma once

// Sends a frame's draw list to the window in a few vertex lists, one per run of
// primitives that share a blend mode and a texture. A primitive may join an
// earlier list only when nothing drawn in between overlaps it, so every pixel
// blends in the same order as when the primitives are drawn one by one.

#include "render/draw_list.hpp"
#include "render/pixel_cover.hpp"
#include "render/shape_geometry.hpp"
#include "render/text_cache.hpp"

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/Graphics/Vertex.hpp>

#include <cstdint>
#include <vector>

// Primitives in clip space that are drawn in one call.
struct Batch {
  Blend blend = Blend::Alpha;
  const sf::Texture* texture = nullptr; // a font's glyph page, or none
  sf::PrimitiveType type = sf::Triangles;
  std::vector<sf::Vertex> vertices;
};

// For each square cell of the window, the last batch that drew over it.
struct OverlapGrid {
  unsigned columns = 0;
  unsigned rows = 0;
  std::vector<std::int32_t> lastBatch; // -1: none yet
};

struct BatchSet {
  std::vector<Batch> batches; // the first `used` belong to the frame being drawn
  std::size_t used = 0;
  OverlapGrid grid;
  Viewport viewport; // the window's size this frame
  // Scratch space, kept for its capacity.
  LocalShape shape;
  std::vector<sf::Vector2f> corners;
  SnappedPolygon inner, outer;
  std::vector<sf::IntRect> rectangles;
};

// Draws the list into the window and leaves the window's view as it was.
void drawBatched(sf::RenderWindow& window, const sf::Font& font, const DrawList& list, TextCache& texts,
                 BatchSet& set);

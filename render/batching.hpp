#pragma once

// Sends a frame's draw list to the window in a few vertex lists, one per run of
// primitives that share a blend mode and a texture. A primitive may join an
// earlier list only when nothing drawn in between overlaps it, so every pixel
// blends in the same order as when the primitives are drawn one by one.
//
// The batching code (this file, draw_list, shape_geometry, pixel_cover,
// text_cache and shape_by_shape: the CMake target frostlyn_batching) keeps a
// batched frame pixel-exact, every pixel as the graphics library draws it one
// shape or text at a time. It repeats the library's arithmetic (corners,
// outlines, transforms, glyph layout) and assumes of the GL driver what Mesa's
// rasterisers do:
// - the view's projection and an object's transform are multiplied in float,
//   each sum taken left to right, and a vertex is mapped onto the window as
//   x * w/2 + w/2, fused or not (a corner where the two round apart is left to
//   the triangles);
// - vertices are snapped to 1/256 of a pixel;
// - a pixel is filled when its centre lies inside a triangle, and a centre on an
//   edge belongs to one side only: the edges running up the window or leftward
//   along a row take it;
// - a line between whole-pixel points along a row fills the row below it, along
//   a column the column left of it.
// The target is built with -ffp-contract=off, so the compiler fuses no multiply
// and add that the library's own code keeps apart. A driver with other rules
// would draw the same frame, but a batched one might then differ from it by a
// pixel along some edges.
//
// How it is checked: tests/render/batching_test.cpp draws every screen, and a few
// thousand random shapes and texts, batched and one by one and compares every
// pixel; tests/render/pixel_cover_test.cpp checks the cover of single shapes; and
// the pictures of scripts/screenshots, made before and after a change, differ in
// 0 pixels on every screen by ImageMagick's `compare -metric AE`.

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

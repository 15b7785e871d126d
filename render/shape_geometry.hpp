#pragma once

// Shapes and placements computed exactly as the graphics library and the GL
// driver compute them, so that shapes drawn together from one vertex list cover
// the very pixels they cover when drawn one by one.

#include "render/draw_list.hpp"

#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Transform.hpp>

#include <vector>

// A shape in its local coordinates: its corners and its outline's, as the library
// computes them, and its triangles, the fill's and then the outline's strip's.
struct LocalShape {
  std::vector<sf::Vector2f> points;      // the polygon's corners, in the library's order
  std::vector<sf::Vector2f> outerPoints; // the outline's outer corners, if outlined
  std::vector<sf::Vector2f> fill;
  std::vector<sf::Vector2f> outline;
  sf::FloatRect extent; // what the shape covers
};

// A 2D affine map without rotation: x' = a x + b y + tx, y' = c x + d y + ty.
struct Placement {
  float a = 1, b = 0, tx = 0;
  float c = 0, d = 1, ty = 0;
};

// The corners of a rectangle or circle primitive (and of its outline), and the
// box they span.
void outlineShape(const Primitive& primitive, LocalShape& shape);

// The triangles of the shape whose corners outlineShape found.
void triangulate(LocalShape& shape);

// The library's transform of an object with this origin, position and scale.
Placement placementOf(sf::Vector2f origin, sf::Vector2f position, sf::Vector2f scale);

// Straight to clip space: the product of the view's projection and the placement,
// rounded as the GL driver rounds it when it combines the two matrices.
Placement clipPlacement(const sf::Transform& projection, const Placement& placement);

// Applies the placement in the order the library and the driver use.
sf::Vector2f place(const Placement& placement, sf::Vector2f point);

// The box that holds `box` once placed.
sf::FloatRect placeBox(const Placement& placement, const sf::FloatRect& box);

#include "render/shape_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>

// Every product and sum here must round as the library's and the driver's do:
// this file is built with floating-point contraction off (see CMakeLists.txt).

namespace {

// The circle's points on the unit circle, from the library's angle formula.
struct UnitCircle {
  std::array<float, kCirclePoints> cosines{};
  std::array<float, kCirclePoints> sines{};
  UnitCircle() {
    const float pi = 3.141592654f;
    for (std::size_t index = 0; index < kCirclePoints; ++index) {
      const float angle = static_cast<float>(index * 2) * pi / static_cast<float>(kCirclePoints) - pi / 2;
      cosines[index] = std::cos(angle);
      sines[index] = std::sin(angle);
    }
  }
};
const UnitCircle kUnitCircle;

void collectPoints(const Primitive& primitive, std::vector<sf::Vector2f>& points) {
  points.clear();
  if (primitive.kind == PrimitiveKind::Circle) {
    const float r = primitive.size.x;
    for (std::size_t i = 0; i < kCirclePoints; ++i) {
      points.emplace_back(r + kUnitCircle.cosines[i] * r, r + kUnitCircle.sines[i] * r);
    }
    return;
  }
  const sf::Vector2f s = primitive.size;
  for (const sf::Vector2f corner : {sf::Vector2f(0, 0), sf::Vector2f(s.x, 0), s, sf::Vector2f(0, s.y)}) {
    points.push_back(corner);
  }
}

sf::FloatRect boundsOf(const std::vector<sf::Vector2f>& points) {
  sf::Vector2f low = points.front();
  sf::Vector2f high = low;
  for (const sf::Vector2f p : points) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y)};
  }
  return {low.x, low.y, high.x - low.x, high.y - low.y};
}

sf::Vector2f edgeNormal(sf::Vector2f p1, sf::Vector2f p2) {
  sf::Vector2f normal(p1.y - p2.y, p2.x - p1.x);
  const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y);
  if (length != 0.f) {
    normal /= length;
  }
  return normal;
}

float dot(sf::Vector2f p, sf::Vector2f q) { return p.x * q.x + p.y * q.y; }

// The outer point at p1: the mitred sum of its two edges' outward normals.
sf::Vector2f outerPoint(sf::Vector2f p0, sf::Vector2f p1, sf::Vector2f p2, sf::Vector2f centre,
                        float thickness) {
  sf::Vector2f n1 = edgeNormal(p0, p1);
  sf::Vector2f n2 = edgeNormal(p1, p2);
  if (dot(n1, centre - p1) > 0) {
    n1 = -n1;
  }
  if (dot(n2, centre - p1) > 0) {
    n2 = -n2;
  }
  const float factor = 1.f + (n1.x * n2.x + n1.y * n2.y);
  const sf::Vector2f normal = (n1 + n2) / factor;
  return p1 + normal * thickness;
}

void addTriangle(std::vector<sf::Vector2f>& triangles, sf::Vector2f a, sf::Vector2f b, sf::Vector2f c) {
  triangles.push_back(a);
  triangles.push_back(b);
  triangles.push_back(c);
}

// Splits the convex polygon's points first..last (last may wrap to 0) into
// triangles, halving each span so the triangles stay broad.
void addSpan(const std::vector<sf::Vector2f>& points, std::size_t first, std::size_t last,
             std::vector<sf::Vector2f>& triangles) {
  if (last - first < 2) {
    return;
  }
  const std::size_t middle = (first + last) / 2;
  addTriangle(triangles, points[first], points[middle], points[last % points.size()]);
  addSpan(points, first, middle, triangles);
  addSpan(points, middle, last, triangles);
}

// The polygon as a large triangle between three of its points and the caps beside
// it. Any split of a convex polygon covers the same pixels once each (shared edges
// belong to one side only), and broad triangles cost the rasteriser least.
void addFill(const std::vector<sf::Vector2f>& points, std::vector<sf::Vector2f>& triangles) {
  const std::size_t n = points.size();
  const std::size_t third = n / 3;
  const std::size_t twoThirds = 2 * n / 3;
  addTriangle(triangles, points[0], points[third], points[twoThirds]);
  addSpan(points, 0, third, triangles);
  addSpan(points, third, twoThirds, triangles);
  addSpan(points, twoThirds, n, triangles);
}

// The outline's outer corners, one beside each corner of the polygon.
void addOuterPoints(const std::vector<sf::Vector2f>& points, float thickness,
                    std::vector<sf::Vector2f>& outer) {
  const sf::FloatRect inside = boundsOf(points);
  const sf::Vector2f centre{inside.left + inside.width / 2, inside.top + inside.height / 2};
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const sf::Vector2f p0 = points[i == 0 ? n - 1 : i - 1];
    outer.push_back(outerPoint(p0, points[i], points[i + 1 == n ? 0 : i + 1], centre, thickness));
  }
}

// The outline's strip, inner and outer corners in turn around the shape.
void addOutline(const std::vector<sf::Vector2f>& points, const std::vector<sf::Vector2f>& outer,
                std::vector<sf::Vector2f>& triangles) {
  const std::size_t n = points.size();
  std::array<sf::Vector2f, 2 * kCirclePoints + 2> strip;
  for (std::size_t i = 0; i < n; ++i) {
    strip[2 * i] = points[i];
    strip[2 * i + 1] = outer[i];
  }
  strip[2 * n] = strip[0];
  strip[2 * n + 1] = strip[1];
  for (std::size_t j = 0; j < 2 * n; ++j) {
    addTriangle(triangles, strip[j], strip[j + 1], strip[j + 2]);
  }
}

} // namespace

void outlineShape(const Primitive& primitive, LocalShape& shape) {
  collectPoints(primitive, shape.points);
  shape.outerPoints.clear();
  if (primitive.outline != 0) {
    addOuterPoints(shape.points, primitive.outline, shape.outerPoints);
  }
  shape.extent = boundsOf(shape.outerPoints.empty() ? shape.points : shape.outerPoints);
}

void triangulate(LocalShape& shape) {
  shape.fill.clear();
  shape.outline.clear();
  addFill(shape.points, shape.fill);
  if (!shape.outerPoints.empty()) {
    addOutline(shape.points, shape.outerPoints, shape.outline);
  }
}

Placement placementOf(sf::Vector2f origin, sf::Vector2f position, sf::Vector2f scale) {
  // The library's formula with a rotation of 0: cosine 1, sine -0.
  const float cosine = 1.f;
  const float sine = -0.f;
  const float sxc = scale.x * cosine;
  const float syc = scale.y * cosine;
  const float sxs = scale.x * sine;
  const float sys = scale.y * sine;
  const float tx = -origin.x * sxc - origin.y * sys + position.x;
  const float ty = origin.x * sxs - origin.y * syc + position.y;
  return {sxc, sys, tx, -sxs, syc, ty};
}

Placement clipPlacement(const sf::Transform& projection, const Placement& placement) {
  // Row by column of the two 4 x 4 matrices, summed left to right.
  const float* p = projection.getMatrix();
  const Placement& m = placement;
  return {
      p[0] * m.a + p[4] * m.c, p[0] * m.b + p[4] * m.d, ((p[0] * m.tx + p[4] * m.ty) + p[8] * 0.f) + p[12],
      p[1] * m.a + p[5] * m.c, p[1] * m.b + p[5] * m.d, ((p[1] * m.tx + p[5] * m.ty) + p[9] * 0.f) + p[13]};
}

sf::Vector2f place(const Placement& m, sf::Vector2f point) {
  return {m.a * point.x + m.b * point.y + m.tx, m.c * point.x + m.d * point.y + m.ty};
}

sf::FloatRect placeBox(const Placement& placement, const sf::FloatRect& box) {
  const sf::Vector2f corners[] = {place(placement, {box.left, box.top}),
                                  place(placement, {box.left + box.width, box.top + box.height})};
  const float left = std::min(corners[0].x, corners[1].x);
  const float top = std::min(corners[0].y, corners[1].y);
  return {left, top, std::max(corners[0].x, corners[1].x) - left, std::max(corners[0].y, corners[1].y) - top};
}

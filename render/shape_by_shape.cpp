/*
 * Paints a draw list by building a temporary SFML object for each rectangle, circle or text and
 * drawing it at once. The list is walked front to back, so later primitives land over earlier
 * ones. Rectangles and circles share one path through their sf::Shape base, while line vertices go
 * straight to the target.
 */
#include "render/shape_by_shape.hpp"

#include "render/text_cache.hpp"

#include <SFML/Graphics/CircleShape.hpp>
#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Text.hpp>

namespace {

sf::BlendMode blendMode(Blend blend) { return blend == Blend::Add ? sf::BlendAdd : sf::BlendAlpha; }

// Origin, position and scale are left to SFML's own transform; an outline of 0 draws none.
void drawShape(sf::RenderTarget& target, sf::Shape& shape, const Primitive& primitive) {
  shape.setOrigin(primitive.origin);
  shape.setPosition(primitive.position);
  shape.setScale(primitive.scale);
  shape.setFillColor(primitive.fill);
  shape.setOutlineThickness(primitive.outline);
  shape.setOutlineColor(primitive.outlineColor);
  target.draw(shape, blendMode(primitive.blend));
}

void drawTextObject(sf::RenderTarget& target, const sf::Font& font, const DrawList& list,
                    const Primitive& primitive) {
  const std::string_view bytes = textOf(list, primitive);
  sf::Text text(primitive.utf8 ? fromUtf8(bytes) : fromBytes(bytes), font, primitive.characterSize);
  text.setFillColor(primitive.fill);
  // LineTopLeft keeps SFML's default origin of (0, 0). Other anchors are worked out from the local
  // bounds, which depend on the string, font and size, so those must be set first.
  if (primitive.anchor != TextAnchor::LineTopLeft) {
    text.setOrigin(textOrigin(text.getLocalBounds(), primitive.anchor));
  }
  text.setPosition(primitive.position);
  // Drawn with SFML's default states, so alpha blending applies whatever primitive.blend holds.
  target.draw(text);
}

} // namespace

void drawShapeByShape(sf::RenderTarget& target, const sf::Font& font, const DrawList& list) {
  for (const Primitive& primitive : list.primitives) {
    switch (primitive.kind) {
    case PrimitiveKind::Rectangle: {
      sf::RectangleShape rectangle(primitive.size);
      drawShape(target, rectangle, primitive);
      break;
    }
    case PrimitiveKind::Circle: {
      // For a circle size.x is the radius. SFML's local box runs from 0 to twice that, so
      // primitive.origin decides which point lands on the position.
      sf::CircleShape circle(primitive.size.x, kCirclePoints);
      drawShape(target, circle, primitive);
      break;
    }
    case PrimitiveKind::Text: drawTextObject(target, font, list, primitive); break;
    // sf::Lines takes the vertices in pairs, each pair a separate segment.
    case PrimitiveKind::Lines: target.draw(primitive.lineEnds, primitive.lineEndCount, sf::Lines); break;
    }
  }
}

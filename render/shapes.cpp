/*
 * Records rectangles and circles in the game's draw list rather than painting them, and hands back
 * the recorded primitive so that its outline can still be set. drawSwatch chains these helpers.
 */
#include "render/shapes.hpp"

#include "app/game.hpp"

Primitive& drawRectangle(Game& game, sf::Vector2f size, sf::Vector2f origin, sf::Vector2f position,
                         sf::Color fill, Blend blend) {
  return appendRectangle(game.drawing.list, size, origin, position, fill, blend);
}

Primitive& drawCircle(Game& game, float radius, sf::Vector2f position, sf::Color fill, Blend blend) {
  return appendCircle(game.drawing.list, radius, position, fill, blend);
}

void setOutline(Primitive& shape, float thickness, sf::Color color) {
  shape.outline = thickness;
  shape.outlineColor = color;
}

sf::Color withAlpha(sf::Color color, sf::Uint8 alpha) { return {color.r, color.g, color.b, alpha}; }

// Integer division drops the remainder: 255 becomes 51, and a component below 5 becomes 0.
sf::Color darkened(sf::Color color, sf::Uint8 alpha) {
  return {static_cast<sf::Uint8>(color.r / 5), static_cast<sf::Uint8>(color.g / 5),
          static_cast<sf::Uint8>(color.b / 5), alpha};
}

void drawSwatch(Game& game, sf::Vector2f size, sf::Vector2f centre, sf::Color color, float outline) {
  // An origin of half the size puts the rectangle's middle on `centre`: a 20 by 12 swatch gets
  // origin (10, 6).
  setOutline(drawRectangle(game, size, size * 0.5f, centre, darkened(color, 200)), outline, color);
}

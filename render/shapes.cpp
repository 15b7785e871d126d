#include "render/shapes.hpp"

#include "app/game.hpp"

sf::RectangleShape makeRectangle(sf::Vector2f size, sf::Vector2f origin, sf::Vector2f position,
                                 sf::Color fill) {
  sf::RectangleShape shape(size);
  shape.setOrigin(origin);
  shape.setPosition(position);
  shape.setFillColor(fill);
  return shape;
}

sf::CircleShape makeCircle(float radius, sf::Vector2f position, sf::Color fill) {
  sf::CircleShape shape(radius, kCirclePoints);
  shape.setOrigin(radius, radius);
  shape.setPosition(position);
  shape.setFillColor(fill);
  return shape;
}

sf::Color withAlpha(sf::Color color, sf::Uint8 alpha) { return {color.r, color.g, color.b, alpha}; }

sf::Color darkened(sf::Color color, sf::Uint8 alpha) {
  return {static_cast<sf::Uint8>(color.r / 5), static_cast<sf::Uint8>(color.g / 5),
          static_cast<sf::Uint8>(color.b / 5), alpha};
}

void drawSwatch(Game& game, sf::Vector2f size, sf::Vector2f centre, sf::Color color, float outline) {
  sf::RectangleShape swatch = makeRectangle(size, size * 0.5f, centre, darkened(color, 200));
  swatch.setOutlineThickness(outline);
  swatch.setOutlineColor(color);
  game.window.draw(swatch);
}

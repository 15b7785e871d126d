#include "screens/screen_layout.hpp"

#include "app/game.hpp"
#include "render/text.hpp"

#include <SFML/Graphics/RectangleShape.hpp>

void drawDimmingLayer(Game& game, sf::Uint8 alpha) {
  sf::RectangleShape layer(fieldSize(game));
  layer.setFillColor(sf::Color(kNight.r, kNight.g, kNight.b, alpha));
  game.window.draw(layer);
}

void drawCentredLines(Game& game, std::initializer_list<CentredLine> lines) {
  const sf::Vector2f size = fieldSize(game);
  for (const CentredLine& line : lines) {
    drawText(game, line.text, 0.5f * size.x, line.y * size.y, line.size, line.color, true);
  }
}

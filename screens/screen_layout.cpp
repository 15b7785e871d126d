#include "screens/screen_layout.hpp"

#include "app/game.hpp"
#include "render/palette.hpp"
#include "render/shapes.hpp"
#include "render/text.hpp"

void drawDimmingLayer(Game& game, sf::Uint8 alpha) {
  drawRectangle(game, fieldSize(game), {0, 0}, {0, 0}, withAlpha(toColor(kNight), alpha));
}

void drawCentredLines(Game& game, std::initializer_list<CentredLine> lines) {
  const sf::Vector2f size = fieldSize(game);
  for (const CentredLine& line : lines) {
    drawText(game, line.text, 0.5f * size.x, line.y * size.y, line.size, line.color, true);
  }
}

#include "render/text.hpp"

#include "app/game.hpp"

#include <SFML/System/Utf.hpp>

#include <locale>

namespace {

void drawLine(Game& game, const sf::String& text, float x, float y, unsigned characterSize, sf::Color color,
              bool centred) {
  sf::Text shape = makeText(game, text, characterSize, color, centred);
  shape.setPosition(x, y);
  game.window.draw(shape);
}

} // namespace

sf::Text makeText(const Game& game, const sf::String& text, unsigned characterSize, sf::Color color,
                  bool centred) {
  sf::Text shape(text, game.font, characterSize);
  shape.setFillColor(color);
  if (centred) {
    const sf::FloatRect bounds = shape.getLocalBounds();
    shape.setOrigin(bounds.left + bounds.width * 0.5f, bounds.top + bounds.height * 0.5f);
  }
  return shape;
}

sf::String fromBytes(const std::string& text) { return sf::String(text, std::locale()); }

sf::String fromUtf8(const std::string& text) { return sf::String::fromUtf8(text.begin(), text.end()); }

void drawText(Game& game, const std::string& text, float x, float y, unsigned characterSize, sf::Color color,
              bool centred) {
  drawLine(game, fromBytes(text), x, y, characterSize, color, centred);
}

void drawTextUtf8(Game& game, const std::string& text, float x, float y, unsigned characterSize,
                  sf::Color color, bool centred) {
  drawLine(game, fromUtf8(text), x, y, characterSize, color, centred);
}

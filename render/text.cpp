#include "render/text.hpp"

#include "app/game.hpp"

#include <locale>
#include <string>

void drawText(Game& game, std::string_view text, float x, float y, unsigned characterSize, sf::Color color,
              bool centred) {
  drawTextAnchored(game, text, false, {x, y}, characterSize, color,
                   centred ? TextAnchor::GlyphCentre : TextAnchor::LineTopLeft);
}

void drawTextUtf8(Game& game, std::string_view text, float x, float y, unsigned characterSize,
                  sf::Color color, bool centred) {
  drawTextAnchored(game, text, true, {x, y}, characterSize, color,
                   centred ? TextAnchor::GlyphCentre : TextAnchor::LineTopLeft);
}

void drawTextAnchored(Game& game, std::string_view text, bool utf8, sf::Vector2f position,
                      unsigned characterSize, sf::Color color, TextAnchor anchor) {
  appendText(game.drawing.list, text, utf8, characterSize, color, position, anchor);
}

sf::FloatRect textBounds(Game& game, std::string_view text, bool utf8, unsigned characterSize) {
  return layOutText(game.drawing.texts, game.font, text, utf8, characterSize).bounds;
}

sf::Vector2f textOrigin(const sf::FloatRect& bounds, TextAnchor anchor) {
  switch (anchor) {
  case TextAnchor::GlyphCentre: return {bounds.left + bounds.width * 0.5f, bounds.top + bounds.height * 0.5f};
  case TextAnchor::GlyphRightEdge: return {bounds.left + bounds.width, 0};
  case TextAnchor::LineTopLeft: break;
  }
  return {0, 0};
}

sf::String fromBytes(std::string_view text) { return sf::String(std::string(text), std::locale()); }

sf::String fromUtf8(std::string_view text) { return sf::String::fromUtf8(text.begin(), text.end()); }

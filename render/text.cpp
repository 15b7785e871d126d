/*
 * Records lines of text in the frame's draw list and measures them through the layout cache. Both
 * centred-flag calls turn the flag into an anchor and go through drawTextAnchored.
 */
#include "render/text.hpp"

#include "app/game.hpp"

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

// Measuring stores the layout in the game's cache and marks it as used this frame. The bounds are
// copied out, so they outlive the entry.
sf::FloatRect textBounds(Game& game, std::string_view text, bool utf8, unsigned characterSize) {
  return layOutText(game.drawing.texts, game.font, text, utf8, characterSize).bounds;
}

#pragma once

#include "render/draw_list.hpp"
#include "render/text_cache.hpp"

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <string>
#include <string_view>

struct Game;

// Every text of the game is one line in the game's font, placed by its line box's
// top-left corner or centred on the centre of its glyphs' local bounds. A text is
// recorded in the frame's draw list and laid out once while it stays the same.

// Draws one line at (x, y): centred on it, or with its line box's top-left there.
// drawText takes one character per byte; drawTextUtf8 decodes UTF-8.
void drawText(Game& game, std::string_view text, float x, float y, unsigned characterSize, sf::Color color,
              bool centred);
void drawTextUtf8(Game& game, std::string_view text, float x, float y, unsigned characterSize,
                  sf::Color color, bool centred);

// The same with any anchor.
void drawTextAnchored(Game& game, std::string_view text, bool utf8, sf::Vector2f position,
                      unsigned characterSize, sf::Color color, TextAnchor anchor);

// A text's local bounds, as the graphics library measures them, without drawing it.
sf::FloatRect textBounds(Game& game, std::string_view text, bool utf8, unsigned characterSize);

// textOrigin (the anchors' points) comes with draw_list.hpp, fromBytes and fromUtf8 (the
// decoding of a text's bytes) with text_cache.hpp.

#pragma once

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/System/String.hpp>

#include <string>

struct Game;

// A text object in the game's font; `centred` puts its origin at the centre of
// its local bounds so the glyphs themselves centre on the position.
sf::Text makeText(const Game& game, const sf::String& text, unsigned characterSize, sf::Color color,
                  bool centred);

// The display string of 8-bit text, each byte one character.
sf::String fromBytes(const std::string& text);

// The display string of UTF-8 text.
sf::String fromUtf8(const std::string& text);

// Draws one line at (x, y): centred on it, or with its line box's top-left there.
void drawText(Game& game, const std::string& text, float x, float y, unsigned characterSize, sf::Color color,
              bool centred);
void drawTextUtf8(Game& game, const std::string& text, float x, float y, unsigned characterSize,
                  sf::Color color, bool centred);

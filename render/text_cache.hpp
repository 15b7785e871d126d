#pragma once

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/String.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of text laid out as the graphics library lays it out, kept while the
// same line is drawn frame after frame.
struct LaidOutText {
  std::string bytes;
  bool utf8 = false;
  unsigned characterSize = 0;
  std::vector<sf::Vertex> quads;        // two triangles per glyph, relative to the line box, in white
  sf::FloatRect bounds;                 // the glyphs' local bounds (the placement rule's box)
  sf::FloatRect extent;                 // what the quads cover, padding included
  const sf::Texture* texture = nullptr; // the font's glyph page of this size
  std::uint32_t lastUsed = 0;           // frame number
};

struct TextCache {
  std::vector<LaidOutText> entries;
  std::uint32_t frame = 0; // counts submitted frames
};

// The layout of a line in `font`, from the cache or made now.
const LaidOutText& layOutText(TextCache& cache, const sf::Font& font, std::string_view bytes, bool utf8,
                              unsigned characterSize);

// Ends a frame: drops the lines that have not been drawn for a while.
void forgetUnusedTexts(TextCache& cache);

// The display string of 8-bit text, each byte one character.
sf::String fromBytes(std::string_view text);

// The display string of UTF-8 text.
sf::String fromUtf8(std::string_view text);

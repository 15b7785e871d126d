/*
 * Turns a string into textured triangles and keeps the result for reuse. layOutText searches the
 * cache by bytes, encoding and size, builds a layout on a miss and stamps the entry with the
 * current frame number. forgetUnusedTexts compares those stamps with the frame counter and then
 * advances it, so it has to run once per frame, after the frame's texts have been used.
 */
#include "render/text_cache.hpp"

#include <SFML/Graphics/Text.hpp>

#include <algorithm>
#include <locale>
#include <string>

namespace {

// Lines not drawn for this many frames are laid out again if they return.
constexpr std::uint32_t kKeepFrames = 120;

// A glyph's two triangles, as the graphics library builds them: one pixel of
// padding around the glyph's box and its texture rectangle.
void addGlyphQuad(std::vector<sf::Vertex>& quads, sf::Vector2f pen, const sf::Glyph& glyph) {
  const float padding = 1.0f;
  // A glyph box with left 2 and width 10 gives edges at 1 and 13. The texture rectangle grows by
  // the same pixel on each side, so the glyph keeps its scale.
  const float left = glyph.bounds.left - padding;
  const float top = glyph.bounds.top - padding;
  const float right = glyph.bounds.left + glyph.bounds.width + padding;
  const float bottom = glyph.bounds.top + glyph.bounds.height + padding;
  const float u1 = static_cast<float>(glyph.textureRect.left) - padding;
  const float v1 = static_cast<float>(glyph.textureRect.top) - padding;
  const float u2 = static_cast<float>(glyph.textureRect.left + glyph.textureRect.width) + padding;
  const float v2 = static_cast<float>(glyph.textureRect.top + glyph.textureRect.height) + padding;
  const sf::Color white = sf::Color::White;
  quads.emplace_back(sf::Vector2f(pen.x + left, pen.y + top), white, sf::Vector2f(u1, v1));
  quads.emplace_back(sf::Vector2f(pen.x + right, pen.y + top), white, sf::Vector2f(u2, v1));
  quads.emplace_back(sf::Vector2f(pen.x + left, pen.y + bottom), white, sf::Vector2f(u1, v2));
  quads.emplace_back(sf::Vector2f(pen.x + left, pen.y + bottom), white, sf::Vector2f(u1, v2));
  quads.emplace_back(sf::Vector2f(pen.x + right, pen.y + top), white, sf::Vector2f(u2, v1));
  quads.emplace_back(sf::Vector2f(pen.x + right, pen.y + bottom), white, sf::Vector2f(u2, v2));
}

// The pen walk of the library's text: kerning, then a blank's advance or a glyph.
void layOutGlyphs(LaidOutText& text, const sf::Font& font, const sf::String& string) {
  const unsigned size = text.characterSize;
  const float whitespace = font.getGlyph(U' ', size, false).advance;
  const float lineSpacing = font.getLineSpacing(size);
  // Glyph boxes are relative to the baseline, so the pen starts one character size below the top
  // of the line box.
  sf::Vector2f pen{0, static_cast<float>(size)};
  // Character 0 has no kerning, so the first glyph is not shifted.
  sf::Uint32 previous = 0;
  for (const sf::Uint32 c : string) {
    if (c == U'\r') {
      // Skipped before `previous` changes, so the characters on either side are kerned as
      // neighbours.
      continue;
    }
    pen.x += font.getKerning(previous, c, size);
    previous = c;
    if (c == U' ' || c == U'\t') {
      pen.x += c == U' ' ? whitespace : 4 * whitespace;
    } else if (c == U'\n') {
      pen = {0, pen.y + lineSpacing};
    } else {
      const sf::Glyph& glyph = font.getGlyph(c, size, false);
      addGlyphQuad(text.quads, pen, glyph);
      pen.x += glyph.advance;
    }
  }
}

sf::FloatRect extentOf(const std::vector<sf::Vertex>& quads) {
  // Empty or blank-only text has no quads, and front() on an empty vector would be undefined.
  if (quads.empty()) {
    return {};
  }
  sf::Vector2f low = quads.front().position;
  sf::Vector2f high = low;
  for (const sf::Vertex& v : quads) {
    low = {std::min(low.x, v.position.x), std::min(low.y, v.position.y)};
    high = {std::max(high.x, v.position.x), std::max(high.y, v.position.y)};
  }
  return {low, high - low};
}

LaidOutText makeLayout(const sf::Font& font, std::string_view bytes, bool utf8, unsigned characterSize) {
  LaidOutText text;
  text.bytes = bytes;
  text.utf8 = utf8;
  text.characterSize = characterSize;
  const sf::String string = utf8 ? fromUtf8(bytes) : fromBytes(bytes);
  // Measured by the library's own text first, so new glyphs enter the font's page
  // in the library's order and land where the one-call-per-shape drawing puts them.
  text.bounds = sf::Text(string, font, characterSize).getLocalBounds();
  layOutGlyphs(text, font, string);
  text.extent = extentOf(text.quads);
  // The font owns this texture, so it must outlive the cached layout.
  text.texture = &font.getTexture(characterSize);
  return text;
}

} // namespace

// The reference points into the entries vector: a later miss or a clean-up can move or remove the
// entry, so use it before the next call. The font is not part of the key, so one cache must serve
// one font.
const LaidOutText& layOutText(TextCache& cache, const sf::Font& font, std::string_view bytes, bool utf8,
                              unsigned characterSize) {
  auto found = std::find_if(cache.entries.begin(), cache.entries.end(), [&](const LaidOutText& text) {
    return text.characterSize == characterSize && text.utf8 == utf8 && text.bytes == bytes;
  });
  if (found == cache.entries.end()) {
    cache.entries.push_back(makeLayout(font, bytes, utf8, characterSize));
    found = std::prev(cache.entries.end());
  }
  found->lastUsed = cache.frame;
  return *found;
}

void forgetUnusedTexts(TextCache& cache) {
  // Unsigned subtraction gives the right age even after the counter wraps. A text last used in
  // frame 10 survives the call at frame 130 (age 120) and goes at 131.
  std::erase_if(cache.entries,
                [&cache](const LaidOutText& text) { return cache.frame - text.lastUsed > kKeepFrames; });
  ++cache.frame;
}

// The global locale decides which characters the bytes above 127 become.
sf::String fromBytes(std::string_view text) { return sf::String(std::string(text), std::locale()); }

sf::String fromUtf8(std::string_view text) { return sf::String::fromUtf8(text.begin(), text.end()); }

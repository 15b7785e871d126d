#pragma once

// The frame's drawing as a list of primitives. Every shape and text of a frame is
// recorded here in drawing order and sent to the window once the frame is
// complete: in a few batches by the game, or one draw call per shape by the
// benchmark's floor and the pixel tests, which compare the two.

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Every circle of the game is approximated by this many points.
inline constexpr std::size_t kCirclePoints = 30;

enum class Blend : std::uint8_t { Alpha, Add };

enum class PrimitiveKind : std::uint8_t { Rectangle, Circle, Text, Lines };

// Which local point of a text is its origin.
enum class TextAnchor : std::uint8_t {
  LineTopLeft,    // the top-left corner of the line box, (0, 0)
  GlyphCentre,    // the centre of the glyphs' local bounds
  GlyphRightEdge, // the right edge of the glyphs, on the line box's top
};

// A filled rectangle or circle (optionally outlined), one line of text, or a list
// of separate lines drawn with default render states. Shapes
// follow the graphics library's own rules: the origin is the local point placed
// on the position, the scale applies about the origin, an outline lies outside.
struct Primitive {
  PrimitiveKind kind = PrimitiveKind::Rectangle;
  Blend blend = Blend::Alpha;
  sf::Vector2f size; // a rectangle's width and height; a circle's radius in x
  sf::Vector2f origin;
  sf::Vector2f position;
  sf::Vector2f scale{1, 1};
  sf::Color fill;    // a text's colour
  float outline = 0; // thickness, outside the edge
  sf::Color outlineColor;
  // Texts only.
  TextAnchor anchor = TextAnchor::LineTopLeft;
  bool utf8 = false; // decode the bytes as UTF-8, else one character per byte
  unsigned characterSize = 0;
  std::uint32_t textStart = 0; // where the bytes begin in DrawList::textBytes
  std::uint32_t textLength = 0;
  // Lines only: pairs of line ends, owned by the caller until the list is drawn.
  const sf::Vertex* lineEnds = nullptr;
  std::uint32_t lineEndCount = 0;
};

struct DrawList {
  std::vector<Primitive> primitives; // in drawing order
  std::string textBytes;             // every text of the frame, end to end
};

// Appending; the returned reference is valid until the next append.
Primitive& appendRectangle(DrawList& list, sf::Vector2f size, sf::Vector2f origin, sf::Vector2f position,
                           sf::Color fill, Blend blend);
// A circle of kCirclePoints points with its origin at its centre.
Primitive& appendCircle(DrawList& list, float radius, sf::Vector2f position, sf::Color fill, Blend blend);
Primitive& appendText(DrawList& list, std::string_view bytes, bool utf8, unsigned characterSize,
                      sf::Color color, sf::Vector2f position, TextAnchor anchor);

Primitive& appendLines(DrawList& list, const sf::Vertex* ends, std::size_t count);

// A text primitive's bytes.
std::string_view textOf(const DrawList& list, const Primitive& text);

// The local point that the anchor puts on the text's position, given the glyphs' local bounds.
sf::Vector2f textOrigin(const sf::FloatRect& bounds, TextAnchor anchor);

void clearDrawList(DrawList& list);

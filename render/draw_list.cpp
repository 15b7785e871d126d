/*
 * Records a frame as data: each append function adds one Primitive and returns a reference,
 * through which the caller can set what the parameters leave out, such as an outline or a scale.
 * Text bytes are copied into one buffer that the whole list shares, while line ends are only
 * pointed to. A text primitive holds offsets into that buffer, so primitives and bytes are cleared
 * together.
 */
#include "render/draw_list.hpp"

Primitive& appendRectangle(DrawList& list, sf::Vector2f size, sf::Vector2f origin, sf::Vector2f position,
                           sf::Color fill, Blend blend) {
  // The kind stays at its default, Rectangle; appendCircle relies on this call and then changes
  // it.
  Primitive& shape = list.primitives.emplace_back();
  shape.blend = blend;
  shape.size = size;
  shape.origin = origin;
  shape.position = position;
  shape.fill = fill;
  return shape;
}

Primitive& appendCircle(DrawList& list, float radius, sf::Vector2f position, sf::Color fill, Blend blend) {
  // A circle's local box runs from 0 to twice the radius, so the origin (radius, radius) is its
  // centre.
  Primitive& shape = appendRectangle(list, {radius, radius}, {radius, radius}, position, fill, blend);
  shape.kind = PrimitiveKind::Circle;
  return shape;
}

Primitive& appendText(DrawList& list, std::string_view bytes, bool utf8, unsigned characterSize,
                      sf::Color color, sf::Vector2f position, TextAnchor anchor) {
  Primitive& text = list.primitives.emplace_back();
  text.kind = PrimitiveKind::Text;
  text.fill = color;
  text.position = position;
  text.anchor = anchor;
  text.utf8 = utf8;
  text.characterSize = characterSize;
  // Taken before the bytes are appended, and kept as an offset because growing the string may move
  // it: with 12 bytes stored, a 5-byte text gets start 12 and length 5.
  text.textStart = static_cast<std::uint32_t>(list.textBytes.size());
  text.textLength = static_cast<std::uint32_t>(bytes.size());
  list.textBytes.append(bytes);
  return text;
}

Primitive& appendLines(DrawList& list, const sf::Vertex* ends, std::size_t count) {
  Primitive& lines = list.primitives.emplace_back();
  lines.kind = PrimitiveKind::Lines;
  lines.lineEnds = ends;
  lines.lineEndCount = static_cast<std::uint32_t>(count);
  return lines;
}

std::string_view textOf(const DrawList& list, const Primitive& text) {
  // The view points into the list's buffer, so appending another text or clearing the list can
  // invalidate it.
  return std::string_view(list.textBytes).substr(text.textStart, text.textLength);
}

sf::Vector2f textOrigin(const sf::FloatRect& bounds, TextAnchor anchor) {
  switch (anchor) {
  // Bounds with left 2 and width 10 give x = 7; left and top count because glyphs need not start
  // at the line box's corner.
  case TextAnchor::GlyphCentre: return {bounds.left + bounds.width * 0.5f, bounds.top + bounds.height * 0.5f};
  case TextAnchor::GlyphRightEdge: return {bounds.left + bounds.width, 0};
  case TextAnchor::LineTopLeft: break;
  }
  return {0, 0};
}

void clearDrawList(DrawList& list) {
  list.primitives.clear();
  list.textBytes.clear();
}

/*
 * Edits a UTF-8 name in place, one typed code point at a time, and hands the finished text on for
 * normalising.
 */
#include "app/name_typing.hpp"

#include "scores/player_name.hpp"

void eraseLastCharacter(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
    text.pop_back();
  }
  if (!text.empty()) {
    text.pop_back();
  }
}

void typeIntoName(std::string& name, std::uint32_t c, bool spaceBlocked) {
  if (c == 8) {
    eraseLastCharacter(name);
  } else if (isRefusedInName(c) || (c == 32 && spaceBlocked) || name.size() >= kNameByteLimit) {
    return;
  } else if (c < 128) {
    name.push_back(static_cast<char>(c));
  } else if (c < 2048) {
    // Lead byte 110xxxxx, then 10xxxxxx with the low six bits: 0xE5 becomes C3 A5.
    name.push_back(static_cast<char>(0xC0 | (c >> 6)));
    name.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::string> nameToSend(const std::string& typed) { return normalisePlayerName(typed); }

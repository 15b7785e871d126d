#pragma once

// The name-entry screen's editing rules on their own, without the window or the Game, so that the
// game and a fuzzer drive the same code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A character is taken while the name holds fewer bytes than this; a two-byte letter typed at 15
// bytes makes 17, the most a name can hold.
inline constexpr std::size_t kNameByteLimit = 16;
inline constexpr std::size_t kMaxTypedNameBytes = kNameByteLimit + 1;

// One text event typed into `name` (UTF-8): code point 8 erases the last character; code points below
// 2048 that a name may hold (no control code, no format character such as the soft hyphen: see
// scores/player_name.hpp) are appended while there is room; everything else is ignored. `spaceBlocked`
// ignores a space: the Space press that opened name entry also sends one.
void typeIntoName(std::string& name, std::uint32_t codePoint, bool spaceBlocked);

// Drops the last whole character of UTF-8 `text`, if any.
void eraseLastCharacter(std::string& text);

// What Enter records and sends: the typed name trimmed and composed as the score server stores it;
// nothing when no visible character is left, and Enter then does nothing.
std::optional<std::string> nameToSend(const std::string& typed);

#pragma once

// The name-entry screen's editing rules on their own, without the window or the Game, so that the
// game and a fuzzer drive the same code.

#include <cstddef>
#include <cstdint>
#include <string>

// A character is taken while the name holds fewer bytes than this; a two-byte letter typed at 15
// bytes makes 17, the most a name can hold.
inline constexpr std::size_t kNameByteLimit = 16;
inline constexpr std::size_t kMaxTypedNameBytes = kNameByteLimit + 1;

// One text event typed into `name` (UTF-8): code point 8 erases the last character; printable code
// points below 2048 (no C0 or C1 control code, no DEL) are appended while there is room; everything else is
// ignored. `spaceBlocked` ignores a space: the Space press that opened name entry also sends one.
void typeIntoName(std::string& name, std::uint32_t codePoint, bool spaceBlocked);

// Drops the last whole character of UTF-8 `text`, if any.
void eraseLastCharacter(std::string& text);

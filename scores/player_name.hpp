#pragma once

// The rules of a player's name, one definition for the game that types it and the score server
// that stores it: a name is stored and shown in Unicode's composed form (NFC) without spaces at
// either end, and holds something visible and nothing invisible that could make two rows look
// alike or turn the text around.

#include <optional>
#include <string>
#include <string_view>

// A code point that never belongs in a name: control codes (C0, DEL, C1), format characters
// (Unicode category Cf: U+00AD, U+200B, U+202E, U+FEFF ...), surrogates, and the line and
// paragraph separators. The game ignores them when typed.
bool isRefusedInName(char32_t codePoint);

// The name as it is stored and sent: valid UTF-8 normalised to NFC, with the spaces (category
// Zs) at both ends taken off. Nothing when the text is not valid UTF-8, holds a refused code
// point, or has nothing visible (a letter, digit, punctuation mark or symbol) left.
std::optional<std::string> normalisePlayerName(std::string_view text);

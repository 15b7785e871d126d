#pragma once

// Names as players and clients may send them, and what each side makes of them: the score
// server (what it stores, or a refusal) and the game (what Enter sends after the name was typed
// one code point at a time, or nothing: Enter then does nothing). The game's and the server's
// tests read the same table.

#include <optional>
#include <string>

struct NameCase {
  const char* label;
  std::string text;                 // UTF-8, as a client sends it and as the player types it
  std::optional<std::string> kept;  // what the server stores; nothing: refused with 400
  std::optional<std::string> typed; // what the game sends; nothing: Enter does nothing
};

inline const NameCase kNameCases[] = {
    {"plain name", "Ola Nordmann", "Ola Nordmann", "Ola Nordmann"},
    {"Norwegian letters", "\xC3\x86rlig \xC3\x98yvind", "\xC3\x86rlig \xC3\x98yvind",
     "\xC3\x86rlig \xC3\x98yvind"},
    {"composed a-ring", "K\xC3\xA5re", "K\xC3\xA5re", "K\xC3\xA5re"},
    {"a and a combining ring become a-ring", "Ka\xCC\x8Are", "K\xC3\xA5re", "K\xC3\xA5re"},
    {"A and a combining ring become A-ring", "A\xCC\x8Ase", "\xC3\x85se", "\xC3\x85se"},
    {"o with a combining stroke stays apart (no composed form)", "Bjo\xCC\xB8rn", "Bjo\xCC\xB8rn",
     "Bjo\xCC\xB8rn"},
    {"e and a combining acute become e-acute", "Rene\xCC\x81", "Ren\xC3\xA9", "Ren\xC3\xA9"},
    {"trailing space", "Kari ", "Kari", "Kari"},
    {"spaces at both ends", "  Per  ", "Per", "Per"},
    {"no-break space at the end", "Liv\xC2\xA0", "Liv", "Liv"},
    {"one punctuation mark", ".", ".", "."},
    {"only spaces", "   ", std::nullopt, std::nullopt},
    {"only a no-break space", "\xC2\xA0", std::nullopt, std::nullopt},
    {"only combining marks", "\xCC\x81\xCC\x8A", std::nullopt, std::nullopt},
    {"space and a combining mark", " \xCC\x81", std::nullopt, std::nullopt},
    {"only U+200B (typed: ignored, nothing left)", "\xE2\x80\x8B", std::nullopt, std::nullopt},
    {"U+200B inside (typed: ignored)", "Ola\xE2\x80\x8B", std::nullopt, "Ola"},
    {"U+FEFF first (typed: ignored)", "\xEF\xBB\xBFKari", std::nullopt, "Kari"},
    {"U+202E turns the text (typed: ignored)", "\xE2\x80\xAEolA", std::nullopt, "olA"},
    {"soft hyphen U+00AD (typed: ignored)", "Ka\xC2\xADri", std::nullopt, "Kari"},
    {"line separator U+2028 (typed: ignored)", "Ola\xE2\x80\xA8", std::nullopt, "Ola"},
    {"control code (typed: ignored)", "Ola\x01", std::nullopt, "Ola"},
};

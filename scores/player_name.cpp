#include "scores/player_name.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

struct MallocFreer {
  void operator()(utf8proc_uint8_t* bytes) const { std::free(bytes); }
};

utf8proc_category_t categoryOf(char32_t codePoint) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(codePoint));
}

bool isSpace(char32_t codePoint) { return categoryOf(codePoint) == UTF8PROC_CATEGORY_ZS; }

// Letters, numbers, punctuation and symbols; not marks, which only dress another character.
bool isVisible(char32_t codePoint) {
  const utf8proc_category_t category = categoryOf(codePoint);
  return (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO) ||
         (category >= UTF8PROC_CATEGORY_ND && category <= UTF8PROC_CATEGORY_SO);
}

// NFC of valid UTF-8; nothing when the bytes are not UTF-8.
std::optional<std::string> composed(std::string_view text) {
  utf8proc_uint8_t* raw = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
      &raw, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::unique_ptr<utf8proc_uint8_t, MallocFreer> owned(raw);
  if (length < 0) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length));
}

// The code point at `at` and its length in bytes; the text is known to be valid UTF-8.
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t& length) {
  utf8proc_int32_t codePoint = 0;
  length =
      static_cast<std::size_t>(utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                                static_cast<utf8proc_ssize_t>(text.size() - at), &codePoint));
  return static_cast<char32_t>(codePoint);
}

} // namespace

bool isRefusedInName(char32_t codePoint) {
  switch (categoryOf(codePoint)) {
  case UTF8PROC_CATEGORY_CC:
  case UTF8PROC_CATEGORY_CF:
  case UTF8PROC_CATEGORY_CS:
  case UTF8PROC_CATEGORY_ZL:
  case UTF8PROC_CATEGORY_ZP: return true;
  default: return codePoint > 0x10FFFF;
  }
}

std::optional<std::string> normalisePlayerName(std::string_view text) {
  const std::optional<std::string> nfc = composed(text);
  if (!nfc) {
    return std::nullopt;
  }
  std::size_t keptFrom = nfc->size(); // the first byte after the leading spaces
  std::size_t keptTo = 0;             // the end of the last character that is not a space
  bool visible = false;
  for (std::size_t at = 0, length = 0; at < nfc->size(); at += length) {
    const char32_t codePoint = codePointAt(*nfc, at, length);
    if (isRefusedInName(codePoint)) {
      return std::nullopt;
    }
    if (!isSpace(codePoint)) {
      keptFrom = std::min(keptFrom, at);
      keptTo = at + length;
    }
    visible = visible || isVisible(codePoint);
  }
  if (!visible) {
    return std::nullopt;
  }
  return nfc->substr(keptFrom, keptTo - keptFrom);
}

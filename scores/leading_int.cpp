/*
 * Walks the text once by index, gathering the digits in 64 bits so that the int32 range needs
 * checking only after the last one.
 */
#include "scores/leading_int.hpp"

#include <algorithm>
#include <cstdint>

namespace {

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<std::int32_t> readLeadingInt32(std::string_view text, std::size_t& end) {
  std::size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) {
    ++i;
  }
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    ++i;
  }
  const std::size_t firstDigit = i;
  // Capped just past the int32 range so a long run of digits cannot overflow.
  constexpr std::int64_t kCap = (std::int64_t{1} << 31) + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kCap);
  }
  // Set before the range check, so the caller gets it even when no number is returned.
  end = i;
  // The cap is 2147483649: "-2147483648" still fits, while a longer number stays out of range with
  // either sign.
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (i == firstDigit || value > INT32_MAX || value < INT32_MIN) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

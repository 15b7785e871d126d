/*
 * Picks the start-up seed, from the environment when that is honoured and well formed, otherwise
 * from the clock.
 */
#include "app/seed.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace {

std::optional<unsigned> parseSeed(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit, so "12x" leaves end short of the text and is refused;
  // "4294967296" is refused through ec as out of range.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

} // namespace

unsigned chooseSeed(const EnvLookup& lookup, std::time_t clockSeconds, std::FILE* err) {
  const auto fromClock = static_cast<unsigned>(clockSeconds);
  const char* text = kSeedSettingHonoured ? lookup(kSeedVariable) : nullptr;
  if (text == nullptr || *text == '\0') {
    return fromClock;
  }
  const std::optional<unsigned> seed = parseSeed(text);
  if (!seed) {
    std::fprintf(err, "frostlyn: %s wants a whole number from 0 to %u; seeding from the clock\n",
                 kSeedVariable, std::numeric_limits<std::uint32_t>::max());
    return fromClock;
  }
  return *seed;
}

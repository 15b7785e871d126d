// The form's percent-encoding on any bytes: decoding gives the input back, only ASCII letters,
// digits and - . _ ~ stand unencoded, and every escape is two upper-case hexadecimal digits.

#include "fuzz_check.hpp"
#include "scores/submit.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace {

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::optional<int> upperHexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return std::nullopt;
}

// Nothing when the text is not what the encoder may write.
std::optional<std::string> decode(const std::string& encoded) {
  std::string text;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (isUnreserved(encoded[i])) {
      text += encoded[i];
      continue;
    }
    if (encoded[i] != '%' || i + 2 >= encoded.size() || !upperHexValue(encoded[i + 1]) ||
        !upperHexValue(encoded[i + 2])) {
      return std::nullopt;
    }
    const int byte = *upperHexValue(encoded[i + 1]) * 16 + *upperHexValue(encoded[i + 2]);
    // An escape for a byte that may stand as it is would be a second spelling of it.
    if (isUnreserved(static_cast<char>(byte))) {
      return std::nullopt;
    }
    text += static_cast<char>(byte);
    i += 2;
  }
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string encoded = urlEncode(text);
  const std::optional<std::string> decoded = decode(encoded);
  FUZZ_CHECK(decoded.has_value());
  FUZZ_CHECK(*decoded == text);
  FUZZ_CHECK(encoded.size() <= 3 * text.size());
  return 0;
}

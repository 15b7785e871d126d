/*
 * Converts bytes to and from base64url and hexadecimal text, and draws ids and states from
 * OpenSSL's random source. Random values pass through randomBytes, which throws when the source
 * fails, so callers never see unfilled bytes.
 */
#include "server/tokens.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Must stay the inverse of kAlphabet; -1 marks a character outside it.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  return c == '-' ? 62 : c == '_' ? 63 : -1;
}

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

template <std::size_t N> std::array<unsigned char, N> randomBytes() {
  std::array<unsigned char, N> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(N)) != 1) {
    throw std::runtime_error("no random bytes"); // never without a seeded system source
  }
  return bytes;
}

} // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64Url(std::string_view text) {
  if (text.size() % 4 == 1) {
    return std::nullopt; // one character left over holds no whole byte
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    const int value = sextet(c);
    if (value < 0) {
      return std::nullopt;
    }
    // `bits` holds the `held` bits not yet written. For "TWE" the values 19, 22 and 4 give byte 77
    // with 4 bits left, then byte 97 with 2 zero bits left; "TWF" would leave a 1 and be refused
    // below.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  if (bits != 0) {
    return std::nullopt; // the last character's spare bits must be zero: one text per file
  }
  return bytes;
}

std::string encodeBase64Url(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (const std::uint8_t b : bytes) {
    bits = (bits << 8) | b;
    held += 8;
    while (held >= 6) {
      held -= 6;
      text.push_back(kAlphabet[(bits >> held) & 63]);
    }
    bits &= (1u << held) - 1;
  }
  if (held > 0) {
    // The leftover bits are filled up with zeros on the right, as the decoder demands: byte 77
    // alone becomes "TQ".
    text.push_back(kAlphabet[(bits << (6 - held)) & 63]);
  }
  return text;
}

std::string randomTokenId() {
  const auto bytes = randomBytes<16>();
  return hex(bytes);
}

std::uint32_t randomSessionState() {
  for (;;) {
    const auto bytes = randomBytes<4>();
    const std::uint32_t state =
        bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    // Zero is drawn again, which keeps the other values equally likely.
    if (state != 0) {
      return state;
    }
  }
}

std::string sha256Hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return hex(std::span(digest.data(), length));
}

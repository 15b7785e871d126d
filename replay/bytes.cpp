/*
 * Appends numbers, text and raw bytes to a growing buffer and takes them back in the same order.
 * Fixed-size numbers share one pair of little-endian helpers, and floats travel as their 32-bit
 * patterns. Readers report no error by return value: a failed read sets `overrun`, which stays
 * set, so a caller can take several values and check once.
 */
#include "replay/bytes.hpp"

#include <algorithm>
#include <bit>

namespace {

// Low byte first: 0x1234 in two bytes is 34 12.
void putLittleEndian(ByteWriter& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

std::uint64_t takeLittleEndian(ByteReader& in, int bytes) {
  // The whole number must be there before a byte is taken. A short read also uses up the rest, so
  // later fixed-size reads fail too.
  if (bytesLeft(in) < static_cast<std::size_t>(bytes)) {
    in.overrun = true;
    in.pos = in.bytes.size();
    return 0;
  }
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= std::uint64_t{in.bytes[in.pos++]} << (8 * i);
  }
  return value;
}

// Ten groups of 7 bits are needed to cover 64 bits; nine hold only 63.
constexpr int kMaxVarintBytes = 10;

} // namespace

void putU8(ByteWriter& out, std::uint8_t value) { out.bytes.push_back(value); }
void putU16(ByteWriter& out, std::uint16_t value) { putLittleEndian(out, value, 2); }
void putU32(ByteWriter& out, std::uint32_t value) { putLittleEndian(out, value, 4); }
void putU64(ByteWriter& out, std::uint64_t value) { putLittleEndian(out, value, 8); }
void putFloat(ByteWriter& out, float value) { putU32(out, std::bit_cast<std::uint32_t>(value)); }

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC 02,
// and 0 is one zero byte.
void putVarint(ByteWriter& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.bytes.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.bytes.push_back(static_cast<std::uint8_t>(value));
}

void putText(ByteWriter& out, std::string_view text) {
  const std::size_t size = std::min<std::size_t>(text.size(), 255);
  putU8(out, static_cast<std::uint8_t>(size));
  out.bytes.insert(out.bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

void putBytes(ByteWriter& out, std::span<const std::uint8_t> bytes) {
  out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
}

std::uint8_t takeU8(ByteReader& in) { return static_cast<std::uint8_t>(takeLittleEndian(in, 1)); }
std::uint16_t takeU16(ByteReader& in) { return static_cast<std::uint16_t>(takeLittleEndian(in, 2)); }
std::uint32_t takeU32(ByteReader& in) { return static_cast<std::uint32_t>(takeLittleEndian(in, 4)); }
std::uint64_t takeU64(ByteReader& in) { return takeLittleEndian(in, 8); }
float takeFloat(ByteReader& in) { return std::bit_cast<float>(takeU32(in)); }

std::uint64_t takeVarint(ByteReader& in) {
  std::uint64_t value = 0;
  // Running out of data and a tenth byte that still asks for more both leave the loop and count as
  // an overrun.
  for (int i = 0; i < kMaxVarintBytes; ++i) {
    if (bytesLeft(in) == 0) {
      break;
    }
    const std::uint8_t byte = in.bytes[in.pos++];
    value |= std::uint64_t{byte & 0x7fu} << (7 * i);
    if ((byte & 0x80) == 0) {
      return value;
    }
  }
  in.overrun = true;
  return 0;
}

std::string takeText(ByteReader& in) {
  const std::span<const std::uint8_t> bytes = takeBytes(in, takeU8(in));
  return {bytes.begin(), bytes.end()};
}

// The result is a view into the reader's buffer, not a copy, so it is valid only as long as that
// buffer.
std::span<const std::uint8_t> takeBytes(ByteReader& in, std::size_t count) {
  if (bytesLeft(in) < count) {
    in.overrun = true;
    in.pos = in.bytes.size();
    return {};
  }
  const std::span<const std::uint8_t> bytes = in.bytes.subspan(in.pos, count);
  in.pos += count;
  return bytes;
}

std::size_t bytesLeft(const ByteReader& in) { return in.bytes.size() - in.pos; }

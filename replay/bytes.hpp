#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Little-endian bytes and unsigned LEB128 varints, written and read back with bounds checked: a
// reader past its end reads zeros and remembers that it ran out.

struct ByteWriter {
  std::vector<std::uint8_t> bytes;
};

void putU8(ByteWriter& out, std::uint8_t value);
void putU16(ByteWriter& out, std::uint16_t value);
void putU32(ByteWriter& out, std::uint32_t value);
void putU64(ByteWriter& out, std::uint64_t value);
void putFloat(ByteWriter& out, float value); // its exact bits
void putVarint(ByteWriter& out, std::uint64_t value);
void putText(ByteWriter& out, std::string_view text); // a length byte, then at most 255 bytes
void putBytes(ByteWriter& out, std::span<const std::uint8_t> bytes);

struct ByteReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  bool overrun = false; // a read wanted more bytes than were left
};

std::uint8_t takeU8(ByteReader& in);
std::uint16_t takeU16(ByteReader& in);
std::uint32_t takeU32(ByteReader& in);
std::uint64_t takeU64(ByteReader& in);
float takeFloat(ByteReader& in);
std::uint64_t takeVarint(ByteReader& in); // at most 10 bytes; a longer one counts as an overrun
std::string takeText(ByteReader& in);
std::span<const std::uint8_t> takeBytes(ByteReader& in, std::size_t count);
std::size_t bytesLeft(const ByteReader& in);

// Signed numbers as small unsigned ones: 0, -1, 1, -2, 2 ... become 0, 1, 2, 3, 4 ...
inline std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
inline std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

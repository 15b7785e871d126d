#pragma once

// The bytes of trusted scores: a replay's base64url form, the random ids of sessions and
// receipts, a session's random state, and the hash by which one replay is known again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// RFC 4648's URL-safe alphabet without padding; nothing when any other character, or an
// impossible length, comes.
std::optional<std::vector<std::uint8_t>> decodeBase64Url(std::string_view text);
std::string encodeBase64Url(std::span<const std::uint8_t> bytes);

// 32 lowercase hexadecimal digits from the system's random source.
std::string randomTokenId();
// A random state from 1 to 2^32 - 1.
std::uint32_t randomSessionState();
// SHA-256 of the bytes, in lowercase hexadecimal.
std::string sha256Hex(std::string_view bytes);

#pragma once

// The API key a submission must carry. Only its digest is kept, so the key is
// compared in time that depends on neither its content nor its length.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct KeyDigest {
  std::array<unsigned char, 32> bytes{}; // SHA-256 of the key
};

KeyDigest digestKey(std::string_view key);

// Whether `offered` is the key whose digest is `expected`; constant time.
bool keyMatches(const KeyDigest& expected, std::string_view offered);

// The key in a file: its content less one trailing line end. Nothing, and a reason,
// when the file cannot be read or holds no key.
std::optional<std::string> readKeyFile(const std::filesystem::path& path, std::string& error);

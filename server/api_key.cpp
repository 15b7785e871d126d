/*
 * Turns keys into SHA-256 digests, compares an offered key by its digest, and loads a key from
 * disk for a caller to digest.
 */
#include "server/api_key.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>

namespace {

constexpr std::size_t kMaxKeyFileBytes = 4096;

} // namespace

KeyDigest digestKey(std::string_view key) {
  KeyDigest digest;
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest.bytes.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

bool keyMatches(const KeyDigest& expected, std::string_view offered) {
  const KeyDigest digest = digestKey(offered);
  // Both digests are 32 bytes however long the keys are, so every offer costs the same comparison.
  return CRYPTO_memcmp(expected.bytes.data(), digest.bytes.data(), digest.bytes.size()) == 0;
}

std::optional<std::string> readKeyFile(const std::filesystem::path& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  std::string key;
  if (file) {
    key.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (!file.is_open() || file.bad()) {
    error = "cannot read the API key file " + path.string();
    return std::nullopt;
  }
  if (key.ends_with('\n')) {
    key.pop_back();
  }
  // Tested after the newline, so "k\r\n" gives "k" as "k\n" does.
  if (key.ends_with('\r')) {
    key.pop_back();
  }
  // Checked after trimming, so a file with nothing but a line end counts as empty.
  if (key.empty() || key.size() > kMaxKeyFileBytes) {
    error = "the API key file " + path.string() + " holds no usable key";
    return std::nullopt;
  }
  return key;
}

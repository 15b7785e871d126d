#pragma once

// How the fuzz targets read their input bytes, and how the ordinary tests write the inputs of
// their tables in the same form: with FROSTLYN_FUZZ_CORPUS naming a folder, every input a test
// passes to keepFuzzSeed becomes a file of the seed corpus (see scripts/fuzz).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// --- Seeds written by the tests

// Saves `input` as a seed of the fuzz target `target`, named by its FNV-1a hash; nothing
// happens unless FROSTLYN_FUZZ_CORPUS is set.
inline void keepFuzzSeed(const char* target, std::string_view input) {
  const char* corpus = std::getenv("FROSTLYN_FUZZ_CORPUS");
  if (corpus == nullptr || *corpus == '\0') {
    return;
  }
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : input) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  const std::filesystem::path folder = std::filesystem::path(corpus) / target;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << input;
}

// --- Name entry: a sequence of events, one kind byte each

enum class NameEvent : std::uint8_t {
  WideText = 0, // a text event, its code point in the next three bytes, lowest first
  ByteText = 1, // a text event, its code point in the next byte
  SpaceUp = 2,  // Space released: a typed space counts again
  Reopened = 3, // Space at game over opened name entry anew: empty name, its space blocked
};

struct NameStep {
  NameEvent event = NameEvent::ByteText;
  std::uint32_t codePoint = 0; // text events only
};

inline std::vector<NameStep> readNameSteps(std::string_view bytes) {
  std::vector<NameStep> steps;
  std::size_t at = 0;
  const auto next = [&] { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : 0u; };
  while (at < bytes.size()) {
    const auto event = static_cast<NameEvent>(next() % 4);
    std::uint32_t codePoint = 0;
    if (event == NameEvent::WideText) {
      codePoint = next();
      codePoint |= next() << 8;
      codePoint |= next() << 16;
    } else if (event == NameEvent::ByteText) {
      codePoint = next();
    }
    steps.push_back({event, codePoint});
  }
  return steps;
}

// Typed code points as text events.
inline std::string writeNameSteps(const std::vector<std::uint32_t>& typed) {
  std::string bytes;
  for (const std::uint32_t c : typed) {
    bytes += static_cast<char>(NameEvent::WideText);
    for (int shift = 0; shift < 24; shift += 8) {
      bytes += static_cast<char>((c >> shift) & 0xFF);
    }
  }
  return bytes;
}

// --- A server request: "METHOD TARGET\n", header lines "Name: value\n", an empty line, the body

struct RequestText {
  std::string method;
  std::string target; // path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

inline RequestText readRequestText(std::string_view bytes) {
  RequestText request;
  const auto line = [&bytes]() {
    const std::size_t end = bytes.find('\n');
    const std::string_view text = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    return text;
  };
  const std::string_view first = line();
  const std::size_t space = first.find(' ');
  request.method = first.substr(0, space);
  request.target = space == std::string_view::npos ? "" : first.substr(space + 1);
  for (std::string_view header = line(); !header.empty(); header = line()) {
    const std::size_t colon = header.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : header.substr(colon + 1);
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    request.headers.emplace_back(header.substr(0, colon), value);
  }
  request.body = bytes;
  return request;
}

inline std::string writeRequestText(const RequestText& request) {
  std::string bytes = request.method + " " + request.target + "\n";
  for (const auto& [name, value] : request.headers) {
    bytes += name + ": " + value + "\n";
  }
  return bytes + "\n" + request.body;
}

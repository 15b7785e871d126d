#include "server/access_log.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>

namespace {

std::string utcMilliseconds(std::chrono::system_clock::time_point time) {
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  std::array<char, 40> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text.data() + length, text.size() - length, ".%03dZ",
                static_cast<int>(sinceEpoch.count() % 1000));
  return text.data();
}

std::string milliseconds(double value) {
  if (value < 0) {
    return "-";
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1fms", value);
  return text.data();
}

} // namespace

std::string formatAccessLine(const AccessEntry& entry) {
  const auto orDash = [](const std::string& text) {
    return text.empty() ? std::string("-") : printable(text);
  };
  return utcMilliseconds(entry.time) + " " + orDash(entry.address) + " " + orDash(entry.method) + " " +
         orDash(entry.path) + " " + std::to_string(entry.status) + " " + milliseconds(entry.milliseconds);
}

void writeLogLine(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  // One write of the whole line; a failing log must not stop the server.
  const ssize_t written = ::write(STDERR_FILENO, whole.data(), whole.size());
  (void)written;
}

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string safe;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && c != '\\') {
      safe += c;
    } else {
      safe += "\\x";
      safe += kHex[byte >> 4];
      safe += kHex[byte & 0x0F];
    }
  }
  return safe;
}

std::string withinLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    c = byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  return line;
}

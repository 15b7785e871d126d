/*
 * Reads the parts of a request record: header lines by name, the head's size, and the path and
 * query of its target. A target is cut at '?', '&' and '=' while still encoded, and only the
 * pieces are decoded, so an escaped separator stays part of its name or value.
 */
#include "server/http_message.hpp"

#include <algorithm>

namespace {

bool sameName(std::string_view a, std::string_view b) {
  // The sizes go first: std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  // tolower is undefined for a negative char other than EOF, hence the cast to unsigned.
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

} // namespace

std::optional<std::string> headerValue(const HeaderLines& headers, std::string_view name) {
  const auto found = std::find_if(headers.begin(), headers.end(),
                                  [&](const auto& line) { return sameName(line.first, name); });
  return found == headers.end() ? std::nullopt : std::optional(found->second);
}

std::vector<std::string> headerValues(const HeaderLines& headers, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) {
      values.push_back(value);
    }
  }
  return values;
}

std::size_t headSize(const HttpRequest& request) {
  if (request.headBytes > 0) {
    return request.headBytes;
  }
  std::size_t size = request.method.size() + request.target.size() + 12; // " ", " HTTP/1.1\r\n"
  for (const auto& [name, value] : request.headers) {
    size += name.size() + value.size() + 4; // ": " and "\r\n"
  }
  // The blank line ending the head: "GET /" without headers counts 3 + 1 + 12 + 2 = 18 bytes.
  return size + 2;
}

std::string percentDecode(std::string_view text, bool plusIsBlank) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text. "%4" at the end stops here and "%4g" at the low digit;
    // either way the '%' is copied and the loop moves on by one.
    const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += plusIsBlank && text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

std::string targetPath(std::string_view target) {
  return percentDecode(target.substr(0, target.find('?')), false);
}

std::string targetQuery(std::string_view target) {
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? "" : std::string(target.substr(mark + 1));
}

std::vector<std::string> queryValues(std::string_view query, std::string_view name) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while (start < query.size()) {
    // After the last '&' find gives npos, which min turns into the end of the query.
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view pair = query.substr(start, end - start);
    const std::size_t equals = std::min(pair.find('='), pair.size());
    if (percentDecode(pair.substr(0, equals), true) == name) {
      // A field without '=' has an empty value: for "a", equals is 1, and min keeps the start at
      // 1, not 2, where substr would throw.
      values.push_back(percentDecode(pair.substr(std::min(equals + 1, pair.size())), true));
    }
    start = end + 1;
  }
  return values;
}

/*
 * Settles which address a request is attributed to, and turns an address into the key that limits
 * count by. Keys are parsed by inet_pton and printed again by inet_ntop, so different spellings of
 * one IPv6 address end in the same key. Nothing is kept between calls.
 */
#include "server/client_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t kPrefixBytes = 8; // a /64

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Text of blanks alone leaves first at npos, where substr would throw.
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string formatV4(const unsigned char* bytes) {
  std::array<char, INET_ADDRSTRLEN> text{};
  inet_ntop(AF_INET, bytes, text.data(), text.size());
  return text.data();
}

} // namespace

bool isIpAddress(std::string_view text) {
  const std::string copy(text);
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, copy.c_str(), &v4) == 1 || inet_pton(AF_INET6, copy.c_str(), &v6) == 1;
}

std::string clientAddress(const HttpRequest& request, bool behindProxy) {
  if (!behindProxy) {
    return request.peer;
  }
  const std::vector<std::string> lines = headerValues(request.headers, "X-Forwarded-For");
  if (lines.empty()) {
    return request.peer;
  }
  const std::string& lastLine = lines.back();
  // Without a comma rfind gives npos, and npos + 1 wraps to 0, so the whole line is taken.
  const std::string_view last = trimmed(std::string_view(lastLine).substr(lastLine.rfind(',') + 1));
  return isIpAddress(last) ? std::string(last) : request.peer;
}

std::string rateKey(std::string_view address) {
  const std::string copy(address);
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1) {
    in_addr v4{};
    return inet_pton(AF_INET, copy.c_str(), &v4) == 1 ? formatV4(reinterpret_cast<unsigned char*>(&v4))
                                                      : copy;
  }
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    // The last four of the 16 bytes hold the IPv4 address, so the key equals the one for that
    // address in plain IPv4.
    return formatV4(v6.s6_addr + 12);
  }
  std::fill(v6.s6_addr + kPrefixBytes, v6.s6_addr + 16, 0);
  std::array<char, INET6_ADDRSTRLEN> text{};
  inet_ntop(AF_INET6, &v6, text.data(), text.size());
  return std::string(text.data()) + "/64";
}

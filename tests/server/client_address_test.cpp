#include "server/client_address.hpp"

#include <gtest/gtest.h>

namespace {

// The key every limit counts a client by: an IPv4 address, or the /64 of an IPv6 address.
TEST(RateKey, IPv4ByAddressIPv6ByItsSixtyFour) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"::ffff:203.0.113.7", "203.0.113.7"}, // an IPv4 client of a dual-stack socket
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:fffe", "2001:db8:1:2::/64"}, // rotated within the same /64
      {"2001:DB8:1:2:0:0:0:9", "2001:db8:1:2::/64"},             // another spelling
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},                  // the next /64 is another client
      {"::1", "::/64"},
      {"fe80::1:2:3:4", "fe80::/64"},
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(rateKey(c.address), c.key);
  }
}

// Behind a proxy the client is the last entry of all X-Forwarded-For lines taken together,
// when it is an address; anything else leaves the peer (the proxy) as the client.
TEST(ClientAddress, LastForwardedEntryWhenItIsAnAddress) {
  const struct {
    const char* name;
    HeaderLines headers;
    bool behindProxy;
    const char* client;
  } cases[] = {
      {"no proxy: the header is not believed", {{"X-Forwarded-For", "10.0.0.9"}}, false, "127.0.0.1"},
      {"no header", {}, true, "127.0.0.1"},
      {"one entry", {{"X-Forwarded-For", "10.0.0.9"}}, true, "10.0.0.9"},
      {"the proxy appended to a forged entry", {{"X-Forwarded-For", "1.2.3.4, 10.0.0.9"}}, true, "10.0.0.9"},
      {"a forged line before the proxy's own",
       {{"X-Forwarded-For", "1.2.3.4"}, {"x-forwarded-for", "10.0.0.9"}},
       true,
       "10.0.0.9"},
      {"IPv6 entry", {{"X-Forwarded-For", "1.2.3.4,2001:db8::7"}}, true, "2001:db8::7"},
      {"blanks and tabs around", {{"X-Forwarded-For", "1.2.3.4 ,\t10.0.0.9 "}}, true, "10.0.0.9"},
      {"last entry empty", {{"X-Forwarded-For", "10.0.0.9,"}}, true, "127.0.0.1"},
      {"last entry a name", {{"X-Forwarded-For", "10.0.0.9, unknown"}}, true, "127.0.0.1"},
      {"last entry with a port", {{"X-Forwarded-For", "10.0.0.9:4711"}}, true, "127.0.0.1"},
      {"last entry bracketed", {{"X-Forwarded-For", "[2001:db8::7]"}}, true, "127.0.0.1"},
      {"empty last line", {{"X-Forwarded-For", "10.0.0.9"}, {"X-Forwarded-For", ""}}, true, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpRequest request{"POST", "/highscores.php", c.headers, 0, "", "127.0.0.1"};
    EXPECT_EQ(clientAddress(request, c.behindProxy), c.client);
  }
}

TEST(ClientAddress, IsIpAddress) {
  const struct {
    const char* text;
    bool address;
  } cases[] = {
      {"127.0.0.1", true},  {"2001:db8::1", true}, {"::ffff:1.2.3.4", true}, {"1.2.3", false},
      {"1.2.3.4.5", false}, {"256.1.1.1", false},  {" 1.2.3.4", false},      {"fe80::1%eth0", false},
      {"localhost", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isIpAddress(c.text), c.address);
  }
}

} // namespace

/*
 * Checks how the server reads its command line: which hosts count as loopback, how an address is
 * split into host and port, which defaults stand, and which time zones are taken. The first two
 * tests try the helpers on tables of cases; the others go through parseOptions, which gives the
 * options or nothing, with the reason in `error`.
 */
#include "server/options.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ServerOptions, PlainHttpOnlyOnLoopbackHosts) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},          {"127.255.0.9", true}, {"::1", true},
      {"localhost", true},          {"0.0.0.0", false},    {"::", false},
      {"128.0.0.1", false},         {"10.0.0.1", false},   {"localhost.", false},
      {"127.0.0.1.example", false}, {"", false},
  };
  // All of 127/8 counts, but 127.0.0.1.example doesn't: a host that merely begins like a loopback
  // address must not pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(isLoopbackHost(c.host), c.loopback);
  }
}

TEST(ServerOptions, ListenTakesHostAndPort) {
  // An IPv6 address needs its brackets, so ::1:8443 is refused. Ports run from 0 to 65535.
  const struct {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"127.0.0.1:8443", true, "127.0.0.1", 8443},
      {"[::1]:0", true, "::1", 0},
      {"localhost:65535", true, "localhost", 65535},
      {"0.0.0.0:443", true, "0.0.0.0", 443},
      {"::1:8443", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {":8443", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
      {"127.0.0.1:84x", false, "", 0},
      {"[::1:8443", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host;
    int port = -1;
    ASSERT_EQ(parseListen(c.text, host, port), c.ok);
    // Nothing is asked of host and port when the text is refused.
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(ServerOptions, DefaultsAndBothSpellingsOfValues) {
  std::string error;
  const auto defaults = parseOptions({"--cert", "c.pem", "--key", "k.pem"}, error);
  ASSERT_TRUE(defaults) << error;
  EXPECT_EQ(defaults->host, "127.0.0.1");
  EXPECT_EQ(defaults->port, 8443);
  EXPECT_EQ(defaults->ratePerMinute, 30);
  EXPECT_FALSE(defaults->plainHttp);
  const auto set = parseOptions({"--http", "--listen=[::1]:9000", "--rate=5", "--db", "x.db"}, error);
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(set->host, "::1");
  EXPECT_EQ(set->port, 9000);
  EXPECT_EQ(set->ratePerMinute, 5);
  EXPECT_EQ(set->database, "x.db");
}

// The zone bounds the day, week and month tables: one this machine has, never a path out of its folder.
TEST(ServerOptions, TimeZoneNamesAKnownZone) {
  std::string error;
  EXPECT_EQ(parseOptions({"--http"}, error)->timeZone, "UTC");
  EXPECT_EQ(parseOptions({"--http", "--time-zone=Europe/Oslo"}, error)->timeZone, "Europe/Oslo");
  // An absolute path is refused even where it leads to a real zone file, and so is a city without
  // its region.
  for (const char* wrong : {"Europe/Nowhere", "../../../etc/passwd", "/usr/share/zoneinfo/UTC", "Oslo"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(parseOptions({"--http", "--time-zone", wrong}, error));
    // The message has to name the option at fault.
    EXPECT_NE(error.find("--time-zone"), std::string::npos) << error;
  }
}

} // namespace

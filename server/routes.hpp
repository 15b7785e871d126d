#pragma once

// The score server's requests: the game's form post, the leaderboard page and
// its JSON twin, and the refusals of everything else. The same routes serve
// over TLS and, behind a proxy, over plain HTTP.

#include "server/api_key.hpp"
#include "server/rate_limit.hpp"
#include "server/store.hpp"

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr const char* kTopPath = "/api/top";
inline constexpr const char* kPagePath = "/";
inline constexpr int kPageRows = 100;
inline constexpr int kTopDefaultLimit = 10;

// Seconds since 1970 UTC, the time a game is stored with.
std::int64_t wallClockSeconds();

struct Service {
  KeyDigest apiKey;                                     // what every submission must carry
  bool behindProxy = false;                             // plain HTTP: X-Forwarded-For names the client
  bool accessLog = true;                                // one line per request on stderr
  Store* store = nullptr;                               // shared by every request
  RateLimiter limiter;                                  // accepted submissions per address and minute
  std::function<std::int64_t()> now = wallClockSeconds; // the time a game is stored with
};

// A reply before it goes on the wire.
struct Reply {
  int status = 200;
  std::string body; // JSON
};

// Sets the server's handlers, limits and log; before it listens.
void installRoutes(httplib::Server& server, Service& service);

// One request whose body has arrived whole, answered as the installed routes answer it: screened
// by method, path and head, then served. The server's handlers run the same steps.
void routeRequest(Service& service, const httplib::Request& request, httplib::Response& response);

// The form post, from a body that arrived whole: checked, limited, stored, answered.
Reply handleSubmission(Service& service, std::string_view body, const std::string& clientAddress);

// The address a request counts for: the peer, or behind a proxy the last forwarded one.
std::string clientAddress(const httplib::Request& request, bool behindProxy);

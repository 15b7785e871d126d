#pragma once

// The score server's requests: the game's form post, the leaderboard page and
// its JSON twin, and the refusals of everything else. The same routes serve
// over TLS and, behind a proxy, over plain HTTP.

#include "scores/protocol.hpp"
#include "server/api_key.hpp"
#include "server/http_message.hpp"
#include "server/metrics.hpp"
#include "server/rate_limit.hpp"
#include "server/store.hpp"
#include "server/trusted.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kPagePath = "/";
// The operator's routes: the process answers, the database answers, the counters.
inline constexpr const char* kHealthPath = "/healthz";
inline constexpr const char* kReadyPath = "/readyz";
inline constexpr const char* kMetricsPath = "/metrics";
// /readyz answers 503 when the database's answer took longer than this.
inline constexpr std::chrono::milliseconds kReadyLimit{1000};
inline constexpr int kPageRows = 100;
inline constexpr int kTopDefaultLimit = 10;
// The request line and every header line together; a larger head is refused with 431.
inline constexpr std::size_t kMaxHeadBytes = 8 * 1024;
// Wrong keys one client may send per minute before every submission of it waits.
inline constexpr int kDefaultWrongKeysPerMinute = 10;

// Seconds since 1970 UTC, the time a game is stored with.
std::int64_t wallClockSeconds();

struct Service {
  KeyDigest apiKey;         // what every submission must carry
  bool behindProxy = false; // plain HTTP: X-Forwarded-For names the client
  bool accessLog = true;    // one line per request on stderr
  Store* store = nullptr;   // shared by every request
  RateLimiter limiter;      // accepted submissions per client and minute
  RateLimiter wrongKeys{kDefaultWrongKeysPerMinute, {}, {}, {}}; // wrong keys per client and minute
  std::function<std::int64_t()> now = wallClockSeconds;          // the time a game is stored with
  Metrics metrics;                                               // counted by every listener
  TrustSettings trust;                                           // sessions, uploads and what is ranked
  RateLimiter sessions;                                          // sessions per client and minute
  RateLimiter uploads;                                           // uploads per client and minute
  std::function<std::int64_t()> nowMs = wallClockMilliseconds;   // the sessions' clock
};

// Where a request came in. The server's own listener serves every route, the operator's only to
// a client on this machine (a loopback peer, and no proxy's forwarding header: through a proxy
// anyone may be asking). The address of --metrics-listen serves the operator's routes alone, to
// whoever reaches it.
enum class Entrance { Public, Operator };

// A loopback peer that forwarded no one's request.
bool isLocalRequest(const HttpRequest& request);

// --- The steps, in the order the listener takes them

// The head alone, before any of the body is read: method, path, size, length, content
// type, origin. The refusal, or nothing when the body may come.
// `maxUploadBytes` bounds a form post's body (it may carry a replay).
std::optional<HttpReply> screenHead(const HttpRequest& head, Entrance entrance = Entrance::Public,
                                    std::size_t maxUploadBytes = kDefaultMaxUploadBytes);

// False once a body has grown past what any route takes; the listener then refuses it
// with bodyTooLarge() without reading the rest.
bool bodyFits(std::size_t bodyBytes, std::size_t maxUploadBytes = kDefaultMaxUploadBytes);
HttpReply bodyTooLarge();

// The bytes a request that passed screenHead declares beyond today's form (an upload's body,
// which counts against the bound on bodies held at once); 0 for a smaller or chunked body.
std::size_t declaredUploadBytes(const HttpRequest& head);

// 503, try again later: the bodies held at once would pass their bound (upload_memory.hpp).
HttpReply uploadMemoryFull();

// A request that passed screenHead, its body whole: served. May wait for the database.
HttpReply serveRequest(Service& service, const HttpRequest& request);

// The headers every reply carries, added last.
HttpReply finishReply(HttpReply reply);

// All of the above for a request whose body is at hand: what the listener answers (it screens
// the head first on its own, to refuse before the body comes).
HttpReply routeRequest(Service& service, const HttpRequest& request, Entrance entrance = Entrance::Public);

// --- Pieces

// The form post, from a body that arrived whole: checked, limited, stored, answered.
HttpReply handleSubmission(Service& service, std::string_view body, const std::string& clientAddress);

// A JSON refusal with its status.
HttpReply refusal(int status, std::string_view reason);

// A refusal of trusted scores: 422 {"ok":false,"grunn":"<reason>"}.
HttpReply unprocessable(std::string_view reason);

// A submission or session from a banned name or address: 403 with the reason in "grunn", as the
// game shows it; 503 when the bans could not be read; nothing when neither is banned. An upload
// and a session have no name: `name` is empty.
std::optional<HttpReply> screenBans(Service& service, const std::string& name,
                                    const std::string& clientAddress);

// A form body with a replay in it: an upload.
bool isUploadBody(std::string_view body);

// Whether the store answered (a refusal is an answer; only a failure is not).
template <typename T> bool storeAnswered(const std::optional<T>& result) { return result.has_value(); }
inline bool storeAnswered(StoreOutcome outcome) { return outcome != StoreOutcome::Failed; }
inline bool storeAnswered(bool stored) { return stored; }

// The store's answer, its time and whether it failed counted under `operation`.
template <typename Call> auto timed(Service& service, DatabaseOperation operation, Call call) {
  const auto start = std::chrono::steady_clock::now();
  auto result = call();
  observeDatabase(service.metrics, operation, std::chrono::steady_clock::now() - start,
                  storeAnswered(result));
  return result;
}

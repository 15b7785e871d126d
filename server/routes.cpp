#include "server/routes.hpp"

#include "scores/protocol.hpp"
#include "server/board.hpp"
#include "server/board_links.hpp"
#include "server/board_routes.hpp"
#include "server/caching.hpp"
#include "server/client_address.hpp"
#include "server/options.hpp"
#include "server/page.hpp"
#include "server/replies.hpp"
#include "server/submission.hpp"
#include "server/trusted.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

namespace {

// Each path and the methods it takes; everything else is refused before routing.
struct Route {
  const char* path;
  const char* allow; // for the Allow header of a 405
  bool post;         // POST only; otherwise GET and HEAD
  bool operatorOnly; // for the operator (Entrance)
};
constexpr std::array<Route, 7> kRoutes{{
    {kSubmitPath, "POST", true, false},
    {kSessionPath, "POST", true, false},
    {kPagePath, "GET, HEAD", false, false},
    {kTopPath, "GET, HEAD", false, false},
    {kHealthPath, "GET, HEAD", false, true},
    {kReadyPath, "GET, HEAD", false, true},
    {kMetricsPath, "GET, HEAD", false, true},
}};
constexpr const char* kPlainTextType = "text/plain; charset=utf-8";

// Browsers keep to https for this long once they have seen the page over it.
constexpr const char* kStrictTransport = "max-age=31536000";
constexpr const char* kRetryAfterSeconds = "60";
// Uploads in flight end within the request time-out; a client may come back soon.
constexpr const char* kUploadMemoryRetrySeconds = "5";

// What a banned player reads on the terminal after a failed submission.
constexpr const char* kBannedNameReason = "this name is banned from the table";
constexpr const char* kBannedAddressReason = "submissions from this address are banned";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// {"ok":false,"grunn":"<reason>"}: a refusal the game shows the player in its own words.
HttpReply refusedWithReason(int status, std::string_view reason) {
  return {status,
          kJsonContentType,
          "{\"ok\":false,\"" + std::string(kReasonKey) + "\":" + jsonString(reason) + "}",
          {}};
}

// The routes that end in a name or a number of their own.
constexpr std::array<Route, 3> kPrefixRoutes{{
    {kReplayPathPrefix, "GET, HEAD", false, false},
    {kPlayerPagePrefix, "GET, HEAD", false, false},
    {kPlayerApiPrefix, "GET, HEAD", false, false},
}};

const Route* findRoute(const std::string& path) {
  for (const Route& route : kPrefixRoutes) {
    if (path.starts_with(route.path)) {
      return &route;
    }
  }
  const auto found =
      std::find_if(kRoutes.begin(), kRoutes.end(), [&](const Route& r) { return path == r.path; });
  return found == kRoutes.end() ? nullptr : &*found;
}

// The route as this entrance and client may see it: an operator's route is not there for a
// stranger, and the operator's address has nothing else.
const Route* visibleRoute(const HttpRequest& head, Entrance entrance) {
  const Route* route = findRoute(targetPath(head.target));
  if (route == nullptr) {
    return nullptr;
  }
  if (entrance == Entrance::Operator) {
    return route->operatorOnly ? route : nullptr;
  }
  return !route->operatorOnly || isLocalRequest(head) ? route : nullptr;
}

bool methodAllowed(const Route& route, const std::string& method) {
  return route.post ? method == "POST" : method == "GET" || method == "HEAD";
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The media type without parameters, in lower case.
std::string mediaType(const HttpRequest& request) {
  std::string type = headerValue(request.headers, "Content-Type").value_or("");
  type = type.substr(0, type.find(';'));
  type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
  return lowerCase(type);
}

// The declared body length: nothing when absent, -1 when not plain digits, kTooLong when past
// what fits in a number (however many digits a client sends, none is converted that overflows).
constexpr long long kTooLong = std::numeric_limits<long long>::max();
constexpr std::size_t kMaxLengthDigits = 18;

std::optional<long long> declaredLength(const HttpRequest& request) {
  const std::optional<std::string> text = headerValue(request.headers, "Content-Length");
  if (!text) {
    return std::nullopt;
  }
  if (text->empty() || !std::all_of(text->begin(), text->end(), isDigit)) {
    return -1;
  }
  const std::string digits = text->substr(std::min(text->find_first_not_of('0'), text->size()));
  return digits.size() > kMaxLengthDigits ? kTooLong : digits.empty() ? 0 : std::stoll(digits);
}

// The host and port an Origin names: what follows its scheme.
std::string originHost(const std::string& origin) {
  const std::size_t scheme = origin.find("://");
  return lowerCase(scheme == std::string::npos ? origin : origin.substr(scheme + 3));
}

// A form post made by another site's page: the browser says so, in Origin or Sec-Fetch-Site.
// The game's client sends neither.
bool isCrossSite(const HttpRequest& request) {
  if (lowerCase(headerValue(request.headers, "Sec-Fetch-Site").value_or("")) == "cross-site") {
    return true;
  }
  const std::optional<std::string> origin = headerValue(request.headers, "Origin");
  return origin && originHost(*origin) != lowerCase(headerValue(request.headers, "Host").value_or(""));
}

// A form post's head, before any of its body is read.
std::optional<HttpReply> screenSubmitHead(const HttpRequest& request, std::size_t maxBodyBytes) {
  const bool chunked =
      lowerCase(headerValue(request.headers, "Transfer-Encoding").value_or("")).find("chunked") !=
      std::string::npos;
  const std::optional<long long> length = declaredLength(request);
  if (length && *length < 0) {
    return refusal(400, "bad length");
  }
  if (length && *length > static_cast<long long>(maxBodyBytes)) {
    return refusal(413, "too large");
  }
  if (!length && !chunked) {
    return refusal(411, "length required");
  }
  if (mediaType(request) != kFormContentType) {
    return refusal(415, "wrong content type");
  }
  if (isCrossSite(request)) {
    return refusal(403, "cross-site request");
  }
  return std::nullopt;
}

// A form with a replay field: the upload, which alone may pass kMaxSubmitBodyBytes.
bool carriesReplay(std::string_view body) {
  const std::string field = std::string(kFieldReplay) + "=";
  return body.starts_with(field) || body.find("&" + field) != std::string_view::npos;
}

// --- Handlers

// The public GET routes, each with what a cache may keep of it.
HttpReply servePublic(Service& service, const HttpRequest& request, const std::string& path) {
  if (path.starts_with(kReplayPathPrefix)) {
    return withValidator(request, serveReplay(service, path), kReplayCache);
  }
  if (path.starts_with(kPlayerPagePrefix)) {
    return withValidator(request, servePlayerPage(service, request), kShortCache);
  }
  if (path.starts_with(kPlayerApiPrefix)) {
    return withValidator(request, servePlayerJson(service, request), kShortCache);
  }
  return withValidator(request,
                       path == kTopPath ? serveTopList(service, request) : serveBoardPage(service, request),
                       kShortCache);
}

// Ready when the store answers its cheap question within kReadyLimit.
HttpReply serveReady(Service& service) {
  const auto start = std::chrono::steady_clock::now();
  const bool ready = storeReady(*service.store);
  const auto took = std::chrono::steady_clock::now() - start;
  observeDatabase(service.metrics, DatabaseOperation::Ready, took, ready);
  if (!ready || took > kReadyLimit) {
    return {503, kPlainTextType, ready ? "database too slow\n" : "database not answering\n", {}};
  }
  return {200, kPlainTextType, "ready\n", {}};
}

HttpReply serveOperator(Service& service, const std::string& path) {
  if (path == kReadyPath) {
    return serveReady(service);
  }
  if (path == kMetricsPath) {
    return {200, kMetricsContentType, renderMetrics(service.metrics), {}};
  }
  return {200, kPlainTextType, "ok\n", {}};
}

} // namespace

bool isUploadBody(std::string_view body) { return carriesReplay(body); }

bool isLocalRequest(const HttpRequest& request) {
  return isLoopbackHost(request.peer) && !headerValue(request.headers, "X-Forwarded-For") &&
         !headerValue(request.headers, "Forwarded");
}

std::int64_t wallClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<HttpReply> screenHead(const HttpRequest& head, Entrance entrance, std::size_t maxUploadBytes) {
  if (headSize(head) > kMaxHeadBytes) {
    return refusal(431, "headers too large");
  }
  const Route* route = visibleRoute(head, entrance);
  if (route == nullptr) {
    return refusal(404, "not found");
  }
  if (!methodAllowed(*route, head.method)) {
    HttpReply reply = refusal(405, "method not allowed");
    reply.headers.emplace_back("Allow", route->allow);
    return reply;
  }
  const std::size_t maxBody =
      route->path == std::string_view(kSubmitPath) ? maxUploadBytes : kMaxSubmitBodyBytes;
  return route->post ? screenSubmitHead(head, maxBody) : std::nullopt;
}

bool bodyFits(std::size_t bodyBytes, std::size_t maxUploadBytes) {
  return bodyBytes <= std::max(maxUploadBytes, kMaxSubmitBodyBytes);
}

HttpReply bodyTooLarge() { return refusal(413, "too large"); }

std::size_t declaredUploadBytes(const HttpRequest& head) {
  const std::optional<long long> length = declaredLength(head);
  return length && *length > static_cast<long long>(kMaxSubmitBodyBytes) ? static_cast<std::size_t>(*length)
                                                                         : 0;
}

HttpReply uploadMemoryFull() {
  HttpReply reply = refusal(503, "server busy");
  reply.headers.emplace_back("Retry-After", kUploadMemoryRetrySeconds);
  return reply;
}

HttpReply serveRequest(Service& service, const HttpRequest& request) {
  const std::string path = targetPath(request.target);
  if (path == kSubmitPath) {
    if (request.body.size() > kMaxSubmitBodyBytes && !carriesReplay(request.body)) {
      return bodyTooLarge(); // only an upload may be larger than today's form
    }
    return handleSubmission(service, request.body, clientAddress(request, service.behindProxy));
  }
  if (const Route* route = findRoute(path); route != nullptr && route->operatorOnly) {
    return serveOperator(service, path);
  }
  if (path == kSessionPath) {
    return handleSession(service, request.body, clientAddress(request, service.behindProxy));
  }
  return servePublic(service, request, path);
}

HttpReply finishReply(HttpReply reply) {
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (!headerValue(reply.headers, "Cache-Control")) {
    reply.headers.emplace_back("Cache-Control", "no-store");
  }
  reply.headers.emplace_back("Strict-Transport-Security", kStrictTransport);
  if (reply.status == 429) {
    reply.headers.emplace_back("Retry-After", kRetryAfterSeconds);
  }
  return reply;
}

HttpReply routeRequest(Service& service, const HttpRequest& request, Entrance entrance) {
  if (std::optional<HttpReply> refused = screenHead(request, entrance, service.trust.maxUploadBytes)) {
    return finishReply(std::move(*refused));
  }
  if (!bodyFits(request.body.size(), service.trust.maxUploadBytes)) {
    return finishReply(bodyTooLarge());
  }
  return finishReply(serveRequest(service, request));
}

HttpReply handleSubmission(Service& service, std::string_view body, const std::string& clientAddress) {
  const std::string client = rateKey(clientAddress);
  // A key may be tried only so often: past the limit no key is even looked at, so
  // the answer tells nothing about it.
  if (!takeSubmission(service.wrongKeys, client, RateClock::now())) {
    countRateLimitRefusal(service.metrics, RateLimitKind::WrongKeys);
    return refusal(429, "too many wrong keys");
  }
  Submission accepted;
  const std::optional<Refusal> refused = parseSubmission(body, service.apiKey, accepted);
  if (!refused || refused->status != 401) {
    returnSubmission(service.wrongKeys, client);
  }
  if (refused) {
    return refusal(refused->status, refused->reason);
  }
  const std::string name = accepted.kind == FormKind::Named ? accepted.name : "";
  if (std::optional<HttpReply> banned = screenBans(service, name, clientAddress)) {
    return std::move(*banned);
  }
  return accepted.kind == FormKind::Upload ? handleUpload(service, accepted, client)
                                           : handleNamed(service, accepted, client);
}

HttpReply refusal(int status, std::string_view reason) {
  return {status, kJsonContentType, refusalJson(reason), {}};
}

HttpReply unprocessable(std::string_view reason) { return refusedWithReason(422, reason); }

std::optional<HttpReply> screenBans(Service& service, const std::string& name,
                                    const std::string& clientAddress) {
  const std::optional<Banned> banned = timed(service, DatabaseOperation::ReadBans,
                                             [&] { return bannedFrom(*service.store, name, clientAddress); });
  if (!banned) {
    return refusal(503, "storage failed");
  }
  switch (*banned) {
  case Banned::Name: return refusedWithReason(403, kBannedNameReason);
  case Banned::Address: return refusedWithReason(403, kBannedAddressReason);
  case Banned::No: break;
  }
  return std::nullopt;
}

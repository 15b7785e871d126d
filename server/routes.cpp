#include "server/routes.hpp"

#include "scores/protocol.hpp"
#include "server/access_log.hpp"
#include "server/page.hpp"
#include "server/replies.hpp"
#include "server/submission.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <regex>
#include <utility>

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;
using SteadyClock = std::chrono::steady_clock;

// Each path and the methods it takes; everything else is refused before routing.
struct Route {
  const char* path;
  const char* allow; // for the Allow header of a 405
  bool post;         // POST only; otherwise GET and HEAD
};
constexpr std::array<Route, 3> kRoutes{{
    {kSubmitPath, "POST", true},
    {kPagePath, "GET, HEAD", false},
    {kTopPath, "GET, HEAD", false},
}};

// The most of a method or path that goes into the log.
constexpr std::size_t kLoggedBytes = 200;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// When the handlers first saw the request being served on this thread.
thread_local std::optional<SteadyClock::time_point> requestStart;

void answer(Response& response, const Reply& reply) {
  response.status = reply.status;
  response.set_content(reply.body, kJsonContentType);
  if (reply.status == 429) {
    response.set_header("Retry-After", "60");
  }
}

HandlerResponse refuse(Response& response, int status, std::string_view reason) {
  // What is left of the request stays unread; the server closes every connection
  // after one request (see setServerLimits), so it is never taken for a next request.
  answer(response, {status, refusalJson(reason)});
  return HandlerResponse::Handled;
}

const Route* findRoute(const std::string& path) {
  const auto found =
      std::find_if(kRoutes.begin(), kRoutes.end(), [&](const Route& r) { return path == r.path; });
  return found == kRoutes.end() ? nullptr : &*found;
}

bool methodAllowed(const Route& route, const std::string& method) {
  return route.post ? method == "POST" : method == "GET" || method == "HEAD";
}

// The media type without parameters, in lower case.
std::string mediaType(const Request& request) {
  std::string type = request.get_header_value("Content-Type");
  type = type.substr(0, type.find(';'));
  type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  return type;
}

// The declared body length: nothing when absent, -1 when not plain digits.
std::optional<long long> declaredLength(const Request& request) {
  if (!request.has_header("Content-Length")) {
    return std::nullopt;
  }
  const std::string text = request.get_header_value("Content-Length");
  const bool digits = !text.empty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), isDigit);
  return digits ? std::stoll(text) : -1;
}

// A form post's head, before any of its body is read.
HandlerResponse checkSubmitHead(const Request& request, Response& response) {
  const bool chunked = request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  const std::optional<long long> length = declaredLength(request);
  if (length && *length < 0) {
    return refuse(response, 400, "bad length");
  }
  if (length && *length > static_cast<long long>(kMaxSubmitBodyBytes)) {
    return refuse(response, 413, "too large");
  }
  if (!length && !chunked) {
    return refuse(response, 411, "length required");
  }
  if (mediaType(request) != kFormContentType) {
    return refuse(response, 415, "wrong content type");
  }
  return HandlerResponse::Unhandled;
}

HandlerResponse preRoute(const Request& request, Response& response) {
  requestStart = SteadyClock::now();
  const Route* route = findRoute(request.path);
  if (route == nullptr) {
    return refuse(response, 404, "not found");
  }
  if (!methodAllowed(*route, request.method)) {
    response.set_header("Allow", route->allow);
    return refuse(response, 405, "method not allowed");
  }
  return route->post ? checkSubmitHead(request, response) : HandlerResponse::Unhandled;
}

// --- Handlers

// Reads a body of at most kMaxSubmitBodyBytes, also when it comes in chunks.
void serveSubmission(Service& service, const Request& request, Response& response,
                     const httplib::ContentReader& reader) {
  std::string body;
  bool tooLarge = false;
  const bool whole = reader([&](const char* data, std::size_t length) {
    tooLarge = body.size() + length > kMaxSubmitBodyBytes;
    if (!tooLarge) {
      body.append(data, length);
    }
    return !tooLarge;
  });
  if (tooLarge || !whole) {
    refuse(response, tooLarge ? 413 : 400, tooLarge ? "too large" : "malformed body");
    return;
  }
  answer(response, handleSubmission(service, body, clientAddress(request, service.behindProxy)));
}

// The limit of /api/top: 1 to kPageRows digits-only, kTopDefaultLimit when absent.
std::optional<int> topLimit(const Request& request) {
  if (!request.has_param("limit")) {
    return kTopDefaultLimit;
  }
  const std::string text = request.get_param_value("limit");
  if (request.get_param_value_count("limit") != 1 || text.empty() || text.size() > 3 ||
      !std::all_of(text.begin(), text.end(), isDigit)) {
    return std::nullopt;
  }
  const int limit = std::stoi(text);
  return limit >= 1 && limit <= kPageRows ? std::optional<int>(limit) : std::nullopt;
}

void serveTop(Service& service, const Request& request, Response& response) {
  const std::optional<int> limit = topLimit(request);
  if (!limit) {
    answer(response, {400, refusalJson("bad limit")});
    return;
  }
  const auto players = topPlayers(*service.store, *limit);
  const auto total = countPlayers(*service.store);
  if (!players || !total) {
    answer(response, {503, refusalJson("storage failed")});
    return;
  }
  answer(response, {200, topPlayersJson(*players, *total)});
}

void servePage(Service& service, Response& response) {
  const auto players = topPlayers(*service.store, kPageRows);
  const auto total = countPlayers(*service.store);
  if (!players || !total) {
    answer(response, {503, refusalJson("storage failed")});
    return;
  }
  // Set, not left to the library's default: routeRequest has no library to fill it in.
  response.status = 200;
  response.set_content(renderLeaderboardPage(*players, *total), kHtmlContentType);
  response.set_header("Content-Security-Policy", kPagePolicy);
  response.set_header("Referrer-Policy", "no-referrer");
}

// A request that passed preRoute, to its route's handler.
void serveRoute(Service& service, const Request& request, Response& response,
                const httplib::ContentReader& reader) {
  const Route* route = findRoute(request.path);
  if (route == nullptr) {
    refuse(response, 404, "not found");
  } else if (route->post) {
    serveSubmission(service, request, response, reader);
  } else if (request.path == kTopPath) {
    serveTop(service, request, response);
  } else {
    servePage(service, response);
  }
}

// The content reader of a route that takes no body.
httplib::ContentReader noBody() {
  return httplib::ContentReader(
      [](const httplib::ContentReceiver&) { return true; },
      [](const httplib::MultipartContentHeader&, const httplib::ContentReceiver&) { return true; });
}

// --- Errors and the log

const char* reasonFor(int status) {
  switch (status) {
  case 404: return "not found";
  case 405: return "method not allowed";
  case 408: return "timed out";
  case 413: return "too large";
  case 414: return "path too long";
  case 500: return "server error";
  default: return status < 500 ? "malformed request" : "server error";
  }
}

// Refusals of the HTTP library itself (an unreadable request line, say) get our JSON too.
void fillErrorBody(const Request&, Response& response) {
  if (response.body.empty()) {
    response.set_content(refusalJson(reasonFor(response.status)), kJsonContentType);
  }
}

void logRequest(const Service& service, const Request& request, const Response& response) {
  const std::optional<SteadyClock::time_point> start = std::exchange(requestStart, std::nullopt);
  if (!service.accessLog) {
    return;
  }
  AccessEntry entry{std::chrono::system_clock::now(),
                    clientAddress(request, service.behindProxy),
                    request.method.substr(0, kLoggedBytes),
                    request.path.substr(0, kLoggedBytes),
                    response.status,
                    -1};
  if (start) {
    entry.milliseconds = std::chrono::duration<double, std::milli>(SteadyClock::now() - *start).count();
  }
  writeLogLine(formatAccessLine(entry));
}

std::string exactPattern(const char* path) { return std::regex_replace(path, std::regex(R"(\.)"), R"(\.)"); }

} // namespace

std::int64_t wallClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void installRoutes(httplib::Server& server, Service& service) {
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}});
  server.set_pre_routing_handler(preRoute);
  // The library finds the route again by these patterns; what runs is the same as routeRequest's.
  server.Post(exactPattern(kSubmitPath),
              [&service](const Request& request, Response& response, const httplib::ContentReader& reader) {
                serveRoute(service, request, response, reader);
              });
  for (const char* path : {kTopPath, kPagePath}) {
    server.Get(exactPattern(path), [&service](const Request& request, Response& response) {
      serveRoute(service, request, response, noBody());
    });
  }
  server.set_error_handler(fillErrorBody);
  server.set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
    answer(response, {500, refusalJson("server error")});
  });
  server.set_logger([&service](const Request& request, const Response& response) {
    logRequest(service, request, response);
  });
}

void routeRequest(Service& service, const httplib::Request& request, httplib::Response& response) {
  if (preRoute(request, response) == HandlerResponse::Handled) {
    return;
  }
  const httplib::ContentReader reader(
      [&request](const httplib::ContentReceiver& receiver) {
        return request.body.empty() || receiver(request.body.data(), request.body.size());
      },
      [](const httplib::MultipartContentHeader&, const httplib::ContentReceiver&) { return false; });
  serveRoute(service, request, response, reader);
}

Reply handleSubmission(Service& service, std::string_view body, const std::string& clientAddress) {
  Submission accepted;
  if (const auto refusal = parseSubmission(body, service.apiKey, accepted)) {
    return {refusal->status, refusalJson(refusal->reason)};
  }
  if (!takeSubmission(service.limiter, clientAddress, RateClock::now())) {
    return {429, refusalJson("too many submissions")};
  }
  const auto standing = recordGame(*service.store, {accepted.name, accepted.score, service.now()});
  if (!standing) {
    returnSubmission(service.limiter, clientAddress);
    return {503, refusalJson("storage failed")};
  }
  return {200, acceptedJson(*standing)};
}

std::string clientAddress(const httplib::Request& request, bool behindProxy) {
  const std::string forwarded = behindProxy ? request.get_header_value("X-Forwarded-For") : "";
  if (forwarded.empty()) {
    return request.remote_addr;
  }
  // The proxy appends the address it saw last; earlier entries are the client's own claims.
  std::string last = forwarded.substr(forwarded.rfind(',') + 1);
  last.erase(std::remove(last.begin(), last.end(), ' '), last.end());
  return last.empty() ? request.remote_addr : last;
}

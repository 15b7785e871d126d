// The score server's handling of any request, in this process: the routing its listener calls, over
// a scratch SQLite store. Every reply has a documented status and a JSON body that begins {"ok": (the
// pages' HTML, a replay's file, the operator's plain-text routes and a bodiless 304 aside); a game
// is stored exactly when a named submission's reply is 200 with ok true (an upload's success gives a receipt
// instead); a success's place and total are sane.

#include "fuzz_check.hpp"
#include "fuzz_inputs.hpp"
#include "scores/protocol.hpp"
#include "scores/submit.hpp"
#include "server/board_links.hpp"
#include "server/page.hpp"
#include "server/routes.hpp"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr std::array<int, 14> kDocumentedStatuses{200, 304, 400, 401, 403, 404, 405,
                                                  411, 413, 415, 422, 429, 431, 503};

struct Scratch {
  std::filesystem::path dir;
  std::optional<Store> store;
  Service service;
  ~Scratch() {
    if (store) {
      closeStore(*store);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

std::unique_ptr<Scratch> scratch;

// A folder in memory where there is one: every stored game is synced to disk.
std::filesystem::path makeScratchDir() {
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = (base / "frostlyn-fuzz-XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
}

HttpRequest makeRequest(const RequestText& text) {
  return {text.method, text.target, {text.headers.begin(), text.headers.end()}, 0, text.body, "127.0.0.1"};
}

std::int64_t storedGames() {
  const std::optional<std::int64_t> games = countGames(*scratch->store);
  FUZZ_CHECK(games.has_value());
  return *games;
}

std::int32_t member(const std::string& body, const char* key) { return readReplyInt(body, key); }

void checkReply(const HttpRequest& request, const HttpReply& response, std::int64_t added) {
  FUZZ_CHECK(std::find(kDocumentedStatuses.begin(), kDocumentedStatuses.end(), response.status) !=
             kDocumentedStatuses.end());
  const std::string path = targetPath(request.target);
  const bool operatorRoute = path == kHealthPath || path == kReadyPath || path == kMetricsPath;
  // Their refusals (a body, a wrong method) are JSON as everywhere else.
  if (operatorRoute && (response.status == 200 || response.status == 503)) {
    FUZZ_CHECK(response.status == 200 || path == kReadyPath);
    FUZZ_CHECK(response.contentType.starts_with("text/plain"));
    FUZZ_CHECK(added == 0);
    return;
  }
  // Not modified: only a read that named a tag, and nothing in its body.
  if (response.status == 304) {
    FUZZ_CHECK(request.method == "GET" || request.method == "HEAD");
    FUZZ_CHECK(headerValue(request.headers, "If-None-Match").has_value());
    FUZZ_CHECK(response.body.empty() && added == 0);
    return;
  }
  const bool html = path == kPagePath || path.starts_with(kPlayerPagePrefix);
  const bool page = response.status == 200 && (html || path.starts_with(kReplayPathPrefix));
  if (page) {
    FUZZ_CHECK(response.contentType ==
               (html ? std::string(kHtmlContentType) : std::string("application/x-frostlyn-replay")));
  } else {
    FUZZ_CHECK(response.body.starts_with("{\"ok\":"));
  }
  const bool accepted = response.body.starts_with(std::string("{") + kSuccessMarker);
  FUZZ_CHECK(accepted == (response.status == 200 && !page));
  // An upload's success gives a receipt and stores no game; a named submission's gives a place.
  const bool stored =
      accepted && path == kSubmitPath && response.body.find("\"plass\":") != std::string::npos;
  FUZZ_CHECK(!accepted || path != kSubmitPath || stored ||
             response.body.find("\"kvittering\":") != std::string::npos);
  FUZZ_CHECK(added == (stored ? 1 : 0));
  if (stored) {
    const std::int32_t place = member(response.body, kPlaceKey);
    const std::int32_t total = member(response.body, kTotalKey);
    FUZZ_CHECK(place >= 1 && place <= total);
    FUZZ_CHECK(total == countPlayers(*scratch->store).value_or(-1));
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = std::make_unique<Scratch>();
  scratch->dir = makeScratchDir();
  std::string error;
  scratch->store = openStore((scratch->dir / "scores.db").string(), error);
  if (scratch->dir.empty() || !scratch->store) {
    std::fprintf(stderr, "no scratch store: %s\n", error.c_str());
    std::abort();
  }
  scratch->service.apiKey = digestKey(kDefaultApiKey);
  scratch->service.accessLog = false;
  scratch->service.store = &*scratch->store;
  scratch->service.limiter.perWindow = 100'000;
  scratch->service.wrongKeys.perWindow = 100'000;
  scratch->service.sessions.perWindow = 100'000;
  scratch->service.uploads.perWindow = 100'000;
  // Today's form is ranked too, so that storing stays in reach; uploads are verified all the same.
  scratch->service.trust.accept = AcceptLevel::Unverified;
  std::atexit([] { scratch.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const HttpRequest request = makeRequest(readRequestText({reinterpret_cast<const char*>(data), size}));
  const std::int64_t before = storedGames();
  const HttpReply response = routeRequest(scratch->service, request);
  checkReply(request, response, storedGames() - before);
  return 0;
}

#include "scores/submit.hpp"

#include "scores/leading_int.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace {

// The request's own headers; the empty ones remove what libcurl would add by itself.
const std::string kContentTypeHeader = std::string("Content-Type: ") + kFormContentType;
const std::array<const char*, 3> kRequestHeaders{
    kContentTypeHeader.c_str(),
    "Expect:", // no 100-continue round trip
    "Accept:",
};

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

std::atomic<bool> httpsPrepared{false};

// --- One connection for a game's exchanges

// The exchanges of a game (its session, its upload, its named score) run on worker threads of
// their own, one after another: they share libcurl's cache of connections and of TLS sessions,
// so that while the server keeps the connection alive they cost one handshake, not three.
struct SharedCaches {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<SharedCaches*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
}

void unlockShared(CURL*, curl_lock_data data, void* user) {
  static_cast<SharedCaches*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
}

// Made on the first exchange, after prepareHttps; kept for the program's life (its cached
// connections end with the process).
CURLSH* sharedCaches() {
  static SharedCaches* caches = [] {
    auto* made = new SharedCaches;
    made->share = curl_share_init();
    const bool ok =
        made->share != nullptr &&
        curl_share_setopt(made->share, CURLSHOPT_LOCKFUNC, lockShared) == CURLSHE_OK &&
        curl_share_setopt(made->share, CURLSHOPT_UNLOCKFUNC, unlockShared) == CURLSHE_OK &&
        curl_share_setopt(made->share, CURLSHOPT_USERDATA, made) == CURLSHE_OK &&
        curl_share_setopt(made->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
        curl_share_setopt(made->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
        curl_share_setopt(made->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok && made->share != nullptr) {
      curl_share_cleanup(made->share);
      made->share = nullptr;
    }
    return made;
  }();
  return caches->share;
}

std::atomic<bool>& networkReadyFlag() {
  static std::atomic<bool> done{false};
  return done;
}

ServerSettings& storedSettings() {
  static ServerSettings settings;
  return settings;
}

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// --- Settings

const char* nonEmpty(const EnvLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// A host name or an IP address; anything else could change the request's URL.
bool isPlainHost(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-' || c == ':';
  });
}

std::string serverUrl(const ServerSettings& server, const std::string& path) {
  const bool ipv6 = server.host.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + server.host + "]" : server.host;
  return "https://" + host + ":" + std::to_string(server.port) + path;
}

// A reply's body, kept up to `cap` bytes.
struct CappedReply {
  std::string body;
  std::size_t cap = kMaxReplyBytes;
};

// --- Transfer

// Keeps reply bytes up to the cap; returning a short count makes libcurl abort there.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& reply = *static_cast<CappedReply*>(user);
  const std::size_t bytes = size * count;
  const std::size_t room = reply.cap - reply.body.size();
  try {
    reply.body.append(data, std::min(bytes, room));
  } catch (...) {
    return 0;
  }
  return bytes <= room ? bytes : 0;
}

// Counts header bytes so a flood of headers ends the transfer too.
std::size_t countHeaders(char*, std::size_t size, std::size_t count, void* user) noexcept {
  auto& seen = *static_cast<std::size_t*>(user);
  seen += size * count;
  return seen <= kMaxReplyBytes ? size * count : 0;
}

HeaderList makeHeaders() {
  curl_slist* list = nullptr;
  for (const char* line : kRequestHeaders) {
    curl_slist* longer = curl_slist_append(list, line);
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = longer;
  }
  return HeaderList(list);
}

template <typename Value> bool setOption(CURL* curl, CURLoption option, Value value) {
  return curl_easy_setopt(curl, option, value) == CURLE_OK;
}

// A request without a body is a GET.
bool setRequestOptions(CURL* curl, const std::string& url, const std::optional<std::string>& body,
                       curl_slist* headers) {
  const bool common = setOption(curl, CURLOPT_URL, url.c_str()) &&
                      setOption(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
                      setOption(curl, CURLOPT_USERAGENT, kUserAgent) &&
                      setOption(curl, CURLOPT_HTTPHEADER, headers);
  if (!body) {
    return common && setOption(curl, CURLOPT_HTTPGET, 1L);
  }
  return common && setOption(curl, CURLOPT_POST, 1L) &&
         setOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())) &&
         setOption(curl, CURLOPT_POSTFIELDS, body->data());
}

// Verified TLS only, no redirects, bounded time; no signals from a worker thread.
bool setSafetyOptions(CURL* curl, const ServerSettings& server) {
  const bool ok =
      setOption(curl, CURLOPT_NOSIGNAL, 1L) && setOption(curl, CURLOPT_PROTOCOLS_STR, "https") &&
      setOption(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") && setOption(curl, CURLOPT_FOLLOWLOCATION, 0L) &&
      setOption(curl, CURLOPT_SSL_VERIFYPEER, 1L) && setOption(curl, CURLOPT_SSL_VERIFYHOST, 2L) &&
      setOption(curl, CURLOPT_CONNECTTIMEOUT, server.connectTimeout) &&
      setOption(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) &&
      setOption(curl, CURLOPT_LOW_SPEED_TIME, server.stallTime) &&
      setOption(curl, CURLOPT_TIMEOUT, server.totalTimeout);
  const bool bundle = server.caBundle.empty() || setOption(curl, CURLOPT_CAINFO, server.caBundle.c_str());
  // Without the shared caches an exchange still works, on a connection of its own.
  CURLSH* share = sharedCaches();
  return ok && bundle && (share == nullptr || setOption(curl, CURLOPT_SHARE, share));
}

bool setReplyOptions(CURL* curl, CappedReply& reply, std::size_t& headerBytes) {
  return setOption(curl, CURLOPT_WRITEFUNCTION, collectBody) &&
         setOption(curl, CURLOPT_WRITEDATA, static_cast<void*>(&reply)) &&
         setOption(curl, CURLOPT_HEADERFUNCTION, countHeaders) &&
         setOption(curl, CURLOPT_HEADERDATA, static_cast<void*>(&headerBytes));
}

// What arrived of the reply, and how the transfer ended.
struct Exchanged {
  ServerReply reply;
  CURLcode result = CURLE_FAILED_INIT;
};

// Sends the request and gives back the status and what arrived of the reply: status 0 and an empty
// body when nothing did.
Exchanged exchange(const ServerSettings& server, const std::string& path,
                   const std::optional<std::string>& body, std::size_t cap) {
  CappedReply reply{{}, cap};
  std::size_t headerBytes = 0;
  const CurlHandle curl(curl_easy_init());
  const HeaderList headers = makeHeaders();
  const std::string url = serverUrl(server, path);
  if (!curl || !headers || !setRequestOptions(curl.get(), url, body, headers.get()) ||
      !setSafetyOptions(curl.get(), server) || !setReplyOptions(curl.get(), reply, headerBytes)) {
    return {};
  }
  // A reply cut short is judged on what arrived; the result only explains a failure.
  Exchanged done;
  done.result = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &done.reply.status);
  done.reply.body = std::move(reply.body);
  return done;
}

Exchanged guardedExchange(const ServerSettings& server, const std::string& path,
                          const std::optional<std::string>& body, std::size_t cap) {
  if (!serverUsable(server)) {
    return {};
  }
  try {
    prepareHttps();
    return exchange(server, path, body, cap);
  } catch (...) {
    // Only memory can run out here; that is one more failed exchange.
    return {};
  }
}

// A server's words made safe for a terminal: no control characters, and short.
std::string printable(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size() && shown.size() < 200; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    shown += c >= 32 && c != 127 ? static_cast<char>(c) : '?';
  }
  return shown;
}

bool isCertificateFailure(CURLcode result) {
  return result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE ||
         result == CURLE_SSL_CONNECT_ERROR || result == CURLE_SSL_CERTPROBLEM ||
         result == CURLE_SSL_ISSUER_ERROR;
}

// Why a submission failed, in words for the player's terminal; the API key is never among them.
std::string failureReason(const ServerSettings& server, const Exchanged& done) {
  const std::string where = server.host + ":" + std::to_string(server.port);
  if (isCertificateFailure(done.result)) {
    return "the certificate of " + where + " is not trusted (" + curl_easy_strerror(done.result) + ")";
  }
  if (done.reply.status == 0) {
    return "cannot reach " + where + " (" + curl_easy_strerror(done.result) + ")";
  }
  const std::string told = readReplyString(done.reply.body, kReasonKey);
  const std::string reason = printable(told.empty() ? readReplyString(done.reply.body, "error") : told);
  // A 403 that says why in the player's words is the operator's ban, not a key's fault.
  if (done.reply.status == 401 || (done.reply.status == 403 && told.empty())) {
    return where + " refused the API key (HTTP " + std::to_string(done.reply.status) + ")" +
           (reason.empty() ? "" : ": " + reason);
  }
  return where + " refused the score (HTTP " + std::to_string(done.reply.status) + ")" +
         (reason.empty() ? "" : ": " + reason);
}

// Where the value after "key": begins, or npos.
std::size_t valueStart(std::string_view reply, std::string_view key) {
  for (std::size_t at = reply.find('"'); at != std::string_view::npos; at = reply.find('"', at + 1)) {
    const std::string_view rest = reply.substr(at + 1);
    if (rest.starts_with(key) && rest.substr(key.size()).starts_with("\":")) {
      return at + 1 + key.size() + 2;
    }
  }
  return std::string_view::npos;
}

} // namespace

unsigned parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isAsciiDigit)) {
    return 0;
  }
  unsigned port = 0;
  for (char c : text) {
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  return port <= 65535 ? port : 0;
}

ServerSettings readServerSettings(const EnvLookup& lookup) { return readServerSettings(lookup, {}); }

ServerSettings readServerSettings(const EnvLookup& lookup, ServerSettings settings) {
  if (const char* host = nonEmpty(lookup, "FROSTLYN_SCORE_HOST")) {
    settings.host = host;
  }
  if (const char* port = nonEmpty(lookup, "FROSTLYN_SCORE_PORT")) {
    settings.port = parsePort(port);
  }
  if (const char* key = nonEmpty(lookup, "FROSTLYN_API_KEY")) {
    settings.apiKey = key;
  }
  if (const char* bundle = nonEmpty(lookup, "FROSTLYN_CA_BUNDLE")) {
    settings.caBundle = bundle;
  }
  if (const char* offline = nonEmpty(lookup, "FROSTLYN_OFFLINE")) {
    settings.offline = std::string_view(offline) != "0";
  }
  return settings;
}

void initNetwork() { initNetwork(readServerSettings()); }

void prepareHttps() {
  // libcurl's global set-up loads the TLS library: once, on first need, never at start-up. Its
  // set-up is not thread-safe everywhere; call_once keeps two first needs from racing.
  static std::once_flag once;
  std::call_once(once, [] {
    httpsPrepared.store(true);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

bool httpsWasPrepared() { return httpsPrepared.load(); }

void initNetwork(const ServerSettings& settings) {
  // A peer closing the connection mid-write must end the exchange, not the game.
  std::signal(SIGPIPE, SIG_IGN);
  storedSettings() = settings;
  networkReadyFlag().store(true);
}

bool networkInitialised() { return networkReadyFlag().load(); }

const ServerSettings& networkSettings() { return storedSettings(); }

SubmitOutcome submitScore(std::int32_t score, const std::string& name) {
  return submitScore(networkSettings(), score, name);
}

SubmitOutcome submitScore(const ServerSettings& server, std::int32_t score, const std::string& name,
                          const std::string& receipt) {
  if (!serverUsable(server)) {
    return {false,
            0,
            0,
            {},
            server.offline ? "no network is chosen in the settings"
                           : "no usable score server is set (host or port)"};
  }
  try {
    const Exchanged done = guardedExchange(
        server, kSubmitPath, buildSubmitBody(server.apiKey, score, name, receipt), kMaxReplyBytes);
    SubmitOutcome outcome = judgeReply(done.reply.body);
    if (!outcome.ok) {
      outcome.failure = failureReason(server, done);
    }
    return outcome;
  } catch (...) {
    // Only memory can run out here; that is one more failed exchange.
    return {false, 0, 0, {}, "out of memory"};
  }
}

bool serverUsable(const ServerSettings& server) {
  return !server.offline && isPlainHost(server.host) && server.port != 0 && server.port <= 65535;
}

ServerReply postForm(const ServerSettings& server, const std::string& path, const std::string& body) {
  return guardedExchange(server, path, body, kMaxReplyBytes).reply;
}

ServerReply fetchPath(const ServerSettings& server, const std::string& path, std::size_t maxBytes) {
  return guardedExchange(server, path, std::nullopt, maxBytes).reply;
}

std::string buildSubmitBody(const std::string& apiKey, std::int32_t score, const std::string& name,
                            const std::string& receipt) {
  const auto field = [](const char* fieldName, const std::string& value) {
    return std::string(fieldName) + "=" + value;
  };
  std::string body = field(kFieldApiKey, urlEncode(apiKey)) + "&" + field(kFieldGame, urlEncode(kGameId)) +
                     "&" + field(kFieldScore, std::to_string(score)) + "&" +
                     field(kFieldName, urlEncode(name));
  if (!receipt.empty()) {
    body += "&";
    body += field(kFieldReceipt, urlEncode(receipt));
  }
  return body;
}

std::string urlEncode(const std::string& text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const unsigned char byte : text) {
    if (isAsciiLetter(byte) || isAsciiDigit(byte) || byte == '-' || byte == '.' || byte == '_' ||
        byte == '~') {
      encoded += static_cast<char>(byte);
    } else {
      encoded += '%';
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 0x0F];
    }
  }
  return encoded;
}

SubmitOutcome judgeReply(const std::string& reply) {
  SubmitOutcome outcome;
  outcome.ok = reply.find(kSuccessMarker) != std::string::npos;
  outcome.place = readReplyInt(reply, kPlaceKey);
  outcome.total = readReplyInt(reply, kTotalKey);
  if (!outcome.ok) {
    outcome.reason = readReplyString(reply, kReasonKey);
  }
  return outcome;
}

std::string readReplyString(const std::string& reply, const std::string& key) {
  const std::size_t start = valueStart(reply, key);
  if (start == std::string_view::npos || start >= reply.size() || reply[start] != '"') {
    return {};
  }
  // Plain JSON text: the escapes \" and \\ are undone, any other escape is kept as written.
  std::string text;
  for (std::size_t at = start + 1; at < reply.size() && text.size() < kMaxReplyTextBytes; ++at) {
    if (reply[at] == '"') {
      return text;
    }
    if (reply[at] == '\\' && at + 1 < reply.size() && (reply[at + 1] == '"' || reply[at + 1] == '\\')) {
      ++at;
    }
    text += reply[at];
  }
  return {}; // no closing quote within the bound
}

std::int32_t readReplyInt(const std::string& reply, const std::string& key) {
  const std::size_t start = valueStart(reply, key);
  if (start == std::string_view::npos) {
    return 0;
  }
  // std::stoi's reading without its exceptions: no digits or out of int32 range give 0.
  std::size_t end = 0;
  return readLeadingInt32(std::string_view(reply).substr(start), end).value_or(0);
}

/*
 * Runs the server inside the test process on a loopback port and sends it requests, through the
 * HTTP client helpers or as raw bytes on a socket. The constructor opens the store, fills in the
 * service settings and starts the listener last; the destructor goes the other way, so the
 * listener is stopped before the store it uses is closed. Each request method hands its input to
 * keepFuzzSeed before it sends, so the tests' requests also serve as fuzzing seeds. Failed set-up
 * and failed raw connections throw std::runtime_error.
 */
#include "server_fixture.hpp"

#include "fuzz/fuzz_inputs.hpp"
#include "scores/protocol.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

// Percent-encodes every byte but letters and digits, as the game's client does.
std::string encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    // The byte is unsigned because isalnum is undefined for negative values, and the limit of 128
    // keeps a locale from passing high bytes as letters. For '/' (0x2F) the high half is 2 and the
    // low half 15, which gives %2F.
    if (std::isalnum(c) != 0 && c < 128) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect to the test server");
  }
  // A recv that gets nothing for 10 s fails, so the loop in sendRaw ends and a silent server
  // cannot hang the test.
  const timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// A raw HTTP/1.1 request as the request fuzzer reads one.
std::string requestTextOf(const std::string& raw) {
  RequestText request;
  // find gives npos, the largest value, when nothing matches; min turns that into the end of the
  // text, so a head without its blank line runs to the end.
  const std::size_t headEnd = std::min(raw.find("\r\n\r\n"), raw.size());
  std::size_t lineEnd = std::min(raw.find("\r\n"), headEnd);
  const std::string first = raw.substr(0, lineEnd);
  request.method = first.substr(0, first.find(' '));
  // The target lies between the first and last space. In "GET /a HTTP/1.1" they are at 3 and 6, so
  // 6 - 3 - 1 = 2 characters are taken from index 4.
  request.target = first.substr(request.method.size() + 1, first.rfind(' ') - request.method.size() - 1);
  while (lineEnd < headEnd) {
    const std::size_t start = lineEnd + 2;
    lineEnd = std::min(raw.find("\r\n", start), headEnd);
    const std::string header = raw.substr(start, lineEnd - start);
    const std::size_t colon = std::min(header.find(':'), header.size());
    // Skips the colon and one character after it, so "Host: a" splits into "Host" and "a". A line
    // without a colon becomes a name with an empty value.
    request.headers.emplace_back(header.substr(0, colon), header.substr(std::min(colon + 2, header.size())));
  }
  request.body = raw.substr(std::min(headEnd + 4, raw.size()));
  return writeRequestText(request);
}

RawReply splitReply(const std::string& text) {
  RawReply reply;
  const std::size_t end = text.find("\r\n\r\n");
  reply.head = text.substr(0, end);
  reply.body = end == std::string::npos ? "" : text.substr(end + 4);
  // "HTTP/1.1 404" is 12 characters long, the shortest text that holds a full code; the code
  // starts at index 9.
  if (text.starts_with("HTTP/1.1 ") && text.size() >= 12) {
    reply.status = std::stoi(text.substr(9, 3));
  }
  return reply;
}

// A reply's head and as many body bytes as its Content-Length says.
bool replyIsWhole(const std::string& text) {
  const std::size_t headEnd = text.find("\r\n\r\n");
  const std::size_t length = text.find("\r\nContent-Length: ");
  // A match beyond the head belongs to the body and does not count. Without the header a reply is
  // never whole, so sendRaw reads until the server closes or the time-out strikes.
  if (headEnd == std::string::npos || length == std::string::npos || length > headEnd) {
    return false;
  }
  // 18 is the length of the text searched for, line break and space included; the 4 below is the
  // blank line that ends the head.
  const std::size_t bodyBytes = std::strtoull(text.c_str() + length + 18, nullptr, 10);
  return text.size() >= headEnd + 4 + bodyBytes;
}

} // namespace

InProcessServer::InProcessServer(BackEnd backEnd, int ratePerMinute, bool behindProxy,
                                 const ListenerSettings& settings)
    : database_(backEnd) {
  std::string error;
  store_ = openStore(database_.location(), error);
  if (!store_) {
    throw std::runtime_error("cannot open the test database: " + error);
  }
  service_.apiKey = digestKey(kDefaultApiKey);
  service_.behindProxy = behindProxy;
  service_.accessLog = false;
  // The service keeps a bare pointer into store_, so the store must stay in place while the
  // listener runs.
  service_.store = &*store_;
  service_.limiter.perWindow = ratePerMinute;
  service_.wrongKeys.perWindow = ratePerMinute;
  // The clock stands still, so results that depend on it do not vary between runs.
  service_.now = [] { return kTestNow; };
  service_.trust.accept = AcceptLevel::Unverified; // today's form, as the tests of routes send it
  // Works on a copy so that host and port can be overridden whatever the caller set. Port 0 lets
  // the system pick a free one, which keeps servers running side by side from colliding.
  ListenerSettings plain = settings;
  plain.host = "127.0.0.1";
  plain.port = 0;
  if (!startListener(listener_, plain, service_, error)) {
    throw std::runtime_error("the test server cannot listen: " + error);
  }
}

InProcessServer::~InProcessServer() {
  stopListener(listener_, std::chrono::seconds(5));
  closeStore(*store_);
}

std::optional<ClientReply> InProcessServer::get(const std::string& path) const {
  keepFuzzSeed("server_request", writeRequestText({"GET", path, {}, ""}));
  return httpGet(target(), path);
}

std::optional<ClientReply> InProcessServer::post(const std::string& body, const std::string& contentType,
                                                 const HeaderLines& headers) const {
  keepFuzzSeed("submission_form", body);
  RequestText seed{"POST", kSubmitPath, {{"Content-Type", contentType}}, body};
  // The seed spells out the length because it must stand as a complete request; the caller's own
  // headers come after it.
  seed.headers.emplace_back("Content-Length", std::to_string(body.size()));
  seed.headers.insert(seed.headers.end(), headers.begin(), headers.end());
  keepFuzzSeed("server_request", writeRequestText(seed));
  return httpPost(target(), kSubmitPath, body, contentType, headers);
}

std::optional<ClientReply> InProcessServer::send(const ClientRequest& request) const {
  keepFuzzSeed("server_request",
               writeRequestText({request.method, request.target, request.headers, request.body}));
  return sendRequest(target(), request);
}

RawReply InProcessServer::sendRaw(const std::string& bytes) const {
  keepFuzzSeed("server_request", requestTextOf(bytes));
  const int fd = connectTo(port());
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string text;
  char buffer[4096];
  // Signed, because recv returns 0 when the server closes and -1 on an error or time-out. Both end
  // the loop, and whatever arrived is still split into a reply.
  ssize_t got = 0;
  // Until the server closes, or the reply is whole on a connection it keeps alive.
  while (!replyIsWhole(text) && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return splitReply(text);
}

std::string gameForm(std::int32_t score, const std::string& name, const std::string& key) {
  // Encoding keeps a '&' in the name from starting a new field: "a&b" is sent as a%26b. The key
  // goes in as it stands.
  return "api_key=" + key + "&spill=frostlyn&score=" + std::to_string(score) + "&navn=" + encode(name);
}

std::int64_t countStored(Store& store, const std::string& name, std::int32_t score) {
  const auto games = gamesOf(store, name);
  // A failed read throws, so it cannot pass for a count of 0.
  if (!games) {
    throw std::runtime_error("the test database cannot be read");
  }
  // Duplicates count one by one: two stored games with the same name and score give 2.
  return std::count_if(games->begin(), games->end(),
                       [&](const GameRecord& game) { return game.score == score; });
}

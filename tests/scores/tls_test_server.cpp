/*
 * Makes short-lived certificates with the openssl command and runs loopback servers on ports the
 * kernel picks, for testing a TLS client without a network. The HTTPS server gives a connection
 * its own library thread, where onRequest records the head, gathers the body, calls the test's
 * handler and queues its reply, whole or trickled. The request count, last request and release
 * flag are shared with the test under one mutex. A handler may block in stall() or pause() until
 * releaseStalls(). Beside it stand a port nobody answers and a CONNECT proxy whose one thread
 * serves a client at a time.
 */
#include "tls_test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <tuple>

namespace {

// A non-zero exit throws, so no later step works on files that an earlier command failed to write.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

// Elliptic-curve keys: quick to make, accepted by every TLS library.
const std::string kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// Signs with ca.crt and ca.key from the same directory, so the CA must have been made first.
void makeServerCertificate(const std::filesystem::path& dir, const std::string& stem,
                           const std::string& altNames) {
  const std::string base = (dir / stem).string();
  run("openssl req " + kNewKey + " -keyout " + base + ".key -out " + base + ".csr -subj /CN=" + stem);
  // The stream is a temporary, closed and flushed at the end of this statement, so openssl finds
  // the whole file when it signs below.
  std::ofstream(base + ".ext") << "subjectAltName=" << altNames
                               << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  const std::string ca = (dir / "ca").string();
  run("openssl x509 -req -in " + base + ".csr -CA " + ca + ".crt -CAkey " + ca +
      ".key -CAcreateserial -days 2 -out " + base + ".crt -extfile " + base + ".ext");
}

// A listening TCP socket on 127.0.0.1 and its port; throws when there is none.
std::pair<int, int> listenOnLoopback(bool listening) {
  // The port stays zero in the address, which makes bind choose a free one; getsockname then tells
  // which. With listening false the port is held but connections to it are refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      (listening && ::listen(fd, 8) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    throw std::runtime_error("cannot bind a socket on 127.0.0.1");
  }
  return {fd, ntohs(address.sin_port)};
}

// A proxy request's head, up to its blank line; empty when the client went before sending one.
std::string readHead(int fd) {
  // Reads a byte at a time so that nothing after the blank line is taken: those bytes are the
  // client's first tunnel data and must be left for relay(). A head that reaches 8192 bytes
  // without a blank line also gives an empty string.
  std::string head;
  char c = 0;
  constexpr std::size_t kMaxHeadBytes = 8192;
  while (head.size() < kMaxHeadBytes && ::read(fd, &c, 1) == 1) {
    head += c;
    if (head.ends_with("\r\n\r\n")) {
      return head;
    }
  }
  return {};
}

// The port of "CONNECT 127.0.0.1:PORT HTTP/1.1"; 0 for any other request.
int connectPort(const std::string& line) {
  const std::string prefix = "CONNECT 127.0.0.1:";
  if (!line.starts_with(prefix)) {
    return 0;
  }
  return std::atoi(line.c_str() + prefix.size());
}

// Gives a connected socket that the caller must close, or -1 when there is no socket or nobody
// accepts at that port.
int connectToLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies what one side has to the other; false when a side has closed.
bool relay(int from, int to) {
  char buffer[16384];
  const ssize_t got = ::read(from, buffer, sizeof buffer);
  if (got <= 0) {
    return false;
  }
  // A write may take less than it was offered, so the rest is sent again from where it stopped;
  // otherwise bytes would go missing from the TLS stream.
  for (ssize_t sent = 0; sent < got;) {
    const ssize_t n = ::write(to, buffer + sent, static_cast<std::size_t>(got - sent));
    if (n <= 0) {
      return false;
    }
    sent += n;
  }
  return true;
}

// A file that cannot be opened gives an empty string, not an exception.
std::string readWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One request as the handler sees it, its body gathered across the library's calls.
struct Exchange {
  SeenRequest seen;
  bool headTaken = false;
};

// Bodies past this are dropped unread: only the head of such a request is looked at.
constexpr std::size_t kMaxBody = 16 << 20;

MHD_Result collectHeader(void* seen, MHD_ValueKind, const char* name, const char* value) {
  // The library passes a null value for a header that has none, and a string cannot be built from
  // null.
  static_cast<SeenRequest*>(seen)->headers.emplace_back(name, value == nullptr ? "" : value);
  return MHD_YES;
}

// A reply's trickle and what it gave that the library has not yet taken.
struct Trickle {
  std::function<bool(std::string&)> next;
  std::string pending;
};

ssize_t readTrickle(void* cls, std::uint64_t, char* buffer, std::size_t max) {
  auto& trickle = *static_cast<Trickle*>(cls);
  // Asks again while next() returns true but adds nothing, so a count of zero is not handed back
  // as long as max is positive. Once next() returns false the stream ends, and text it added in
  // that same call is not sent.
  while (trickle.pending.empty()) {
    if (!trickle.next(trickle.pending)) {
      return MHD_CONTENT_READER_END_OF_STREAM;
    }
  }
  // What does not fit waits for the next call: with max at 4096, a pending text of 10000 bytes
  // goes out as 4096, 4096 and 1808.
  const std::size_t count = std::min(max, trickle.pending.size());
  std::memcpy(buffer, trickle.pending.data(), count);
  trickle.pending.erase(0, count);
  return static_cast<ssize_t>(count);
}

void freeTrickle(void* cls) { delete static_cast<Trickle*>(cls); }

// A body of unknown length, which HTTP/1.1 sends chunked.
MHD_Response* trickledResponse(const TestReply& reply) {
  constexpr std::size_t kBlockSize = 4096;
  // Holds its own copy of the function, since the reply is a local of onRequest and is gone before
  // the body has been sent. The response owns the Trickle and frees it through freeTrickle; if no
  // response was made, it is deleted here.
  auto* trickle = new Trickle{reply.trickle, {}};
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kBlockSize, readTrickle, trickle, freeTrickle);
  if (response == nullptr) {
    delete trickle;
  }
  return response;
}

MHD_Response* wholeResponse(const TestReply& reply) {
  // The library must copy the body because the reply dies when onRequest returns, while sending
  // goes on after that.
  return MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                         MHD_RESPMEM_MUST_COPY);
}

MHD_Result answer(MHD_Connection* connection, const TestReply& reply) {
  MHD_Response* response = reply.trickle ? trickledResponse(reply) : wholeResponse(reply);
  if (response == nullptr) {
    return MHD_NO;
  }
  MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
  for (const auto& [name, value] : reply.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  // Ends the connection after this reply, so a client's next request has to open a new one.
  MHD_add_response_header(response, "Connection", "close");
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  // Drops this function's own reference; a queued response is kept alive by the library until it
  // has been sent.
  MHD_destroy_response(response);
  return queued;
}

// The library calls this several times for one request: first with a null context, then with
// pieces of the body, and last with a size of zero, when the reply is due.
MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* data, std::size_t* size, void** context) {
  auto& server = *static_cast<TlsServer*>(cls);
  if (*context == nullptr) {
    auto* exchange = new Exchange;
    exchange->seen = {method, url, version, {}, {}};
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &exchange->seen);
    // Sorted by name and then value, so a test can compare headers without depending on the order
    // they were sent in.
    std::sort(exchange->seen.headers.begin(), exchange->seen.headers.end());
    // Recorded before the body arrives, so a request that is cut off halfway still counts and
    // shows its head.
    server.recordHead(exchange->seen);
    *context = exchange;
    return MHD_YES;
  }
  auto& exchange = *static_cast<Exchange*>(*context);
  if (*size > 0) {
    // A piece that would pass the limit is skipped, yet its size is still set to zero: bytes left
    // unclaimed would be offered again by the library.
    if (exchange.seen.body.size() + *size <= kMaxBody) {
      exchange.seen.body.append(data, *size);
    }
    *size = 0;
    return MHD_YES;
  }
  server.recordBody(exchange.seen.body);
  TestReply reply;
  // The handler runs on the connection's own thread with no lock held, so it may block without
  // stopping other connections.
  server.handler()(exchange.seen, reply);
  return answer(connection, reply);
}

// Runs for finished and broken requests alike, which makes it the one place that frees the
// Exchange. Deleting a null context does nothing.
void onRequestEnd(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<Exchange*>(*context);
  *context = nullptr;
}

// 127.0.0.1, any free port; the address outlives every server.
sockaddr* loopbackAnyPort() {
  static sockaddr_in address = [] {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return loopback;
  }();
  return reinterpret_cast<sockaddr*>(&address);
}

} // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& dir, const std::string& caName) {
  const std::string ca = (dir / "ca").string();
  run("openssl req -x509 " + kNewKey + " -keyout " + ca + ".key -out " + ca +
      ".crt -days 2 -subj '/CN=" + caName + "' -addext basicConstraints=critical,CA:TRUE" +
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  // The names cover both ways of reaching the loopback server, by address and as localhost.
  makeServerCertificate(dir, "server", "IP:127.0.0.1,DNS:localhost");
  // Signed by the same CA but for another host, so its chain verifies while a check of the host
  // name must fail.
  makeServerCertificate(dir, "elsewhere", "DNS:elsewhere.invalid");
  return {dir / "ca.crt", dir / "server.crt", dir / "server.key", dir / "elsewhere.crt",
          dir / "elsewhere.key"};
}

TlsServer::TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key, Handler handler)
    : certPem_(readWhole(cert)), keyPem_(readWhole(key)), handler_(std::move(handler)) {
  // The PEM texts are members, so the pointers passed here stay valid as long as the daemon runs.
  // The address option carries port zero, and the port chosen is read back below.
  daemon_ = MHD_start_daemon(MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_TLS, 0,
                             nullptr, nullptr, onRequest, this, MHD_OPTION_HTTPS_MEM_CERT, certPem_.c_str(),
                             MHD_OPTION_HTTPS_MEM_KEY, keyPem_.c_str(), MHD_OPTION_NOTIFY_COMPLETED,
                             onRequestEnd, nullptr, MHD_OPTION_SOCK_ADDR, loopbackAnyPort(), MHD_OPTION_END);
  if (daemon_ == nullptr) {
    throw std::runtime_error("the test server cannot start");
  }
  port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
}

TlsServer::~TlsServer() {
  // Must come first: stopping the daemon waits for the connection threads, and a handler still
  // inside stall() would never finish.
  releaseStalls();
  MHD_stop_daemon(daemon_);
}

void TlsServer::stall() {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [this] { return releasing_; });
}

// True when releaseStalls() cut the wait short, false when the full time went by.
bool TlsServer::pause(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return released_.wait_for(lock, time, [this] { return releasing_; });
}

void TlsServer::releaseStalls() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex so that a waiter cannot miss it between testing the flag and going to
    // sleep. It stays set, so later calls to stall() return at once.
    releasing_ = true;
  }
  released_.notify_all();
}

int TlsServer::requestsSeen() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

SeenRequest TlsServer::lastRequest() const {
  const std::lock_guard lock(mutex_);
  return last_;
}

void TlsServer::recordHead(SeenRequest seen) {
  const std::lock_guard lock(mutex_);
  ++requests_;
  last_ = std::move(seen);
}

// Adds to the head recorded last; until then lastRequest() shows that request with an empty body.
void TlsServer::recordBody(const std::string& body) {
  const std::lock_guard lock(mutex_);
  last_.body = body;
}

// Nothing accepts on this socket. When listening, the kernel completes the connection and the
// client waits for an answer; otherwise the client is refused, and holding the port keeps others
// from taking it.
DeadPort::DeadPort(bool listening) { std::tie(socket_, port_) = listenOnLoopback(listening); }

DeadPort::~DeadPort() {
  if (socket_ >= 0) {
    ::close(socket_);
  }
}

ConnectProxy::ConnectProxy() {
  std::tie(listener_, port_) = listenOnLoopback(true);
  // A constructor that throws gets no destructor call, so the listener is closed by hand here.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot make the proxy's pipe");
  }
  // Started last, because serve() uses the listener and the pipe straight away.
  thread_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
  // The byte is never read, so the pipe stays readable and ends the poll in tunnel() and then the
  // one in serve(). The descriptors are closed after the join, since the thread uses them until
  // then.
  [[maybe_unused]] const ssize_t ignored = ::write(stopPipe_[1], "x", 1);
  thread_.join();
  for (const int fd : {listener_, stopPipe_[0], stopPipe_[1]}) {
    ::close(fd);
  }
}

std::vector<std::string> ConnectProxy::requestLines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

void ConnectProxy::serve() {
  for (;;) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
      return;
    }
    // A failed accept, such as a client that has already gone, is passed over and the loop waits
    // for the next one.
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      tunnel(client);
      ::close(client);
    }
  }
}

void ConnectProxy::tunnel(int client) {
  const std::string head = readHead(client);
  const std::string line = head.substr(0, head.find("\r\n"));
  {
    const std::lock_guard lock(mutex_);
    // Noted before the request is judged, so refused ones appear too; a client that left without a
    // full head adds an empty line.
    lines_.push_back(line);
  }
  const int port = connectPort(line);
  const int server = port > 0 ? connectToLoopback(port) : -1;
  const std::string answer =
      server >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
  // A refused client gets its 502 from this same write and then returns here, as there is no
  // server to relay to.
  if (::write(client, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()) || server < 0) {
    if (server >= 0) {
      ::close(server);
    }
    return;
  }
  for (;;) {
    pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0 || fds[2].revents != 0) {
      break;
    }
    // Any event leads to a read, not just POLLIN: a hangup then reads as zero or an error, relay()
    // returns false and the tunnel ends. One side closing therefore ends both directions.
    if ((fds[0].revents != 0 && !relay(client, server)) || (fds[1].revents != 0 && !relay(server, client))) {
      break;
    }
  }
  ::close(server);
}

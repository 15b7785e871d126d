#include "tls_test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <tuple>

namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

// Elliptic-curve keys: quick to make, accepted by every TLS library.
const std::string kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

void makeServerCertificate(const std::filesystem::path& dir, const std::string& stem,
                           const std::string& altNames) {
  const std::string base = (dir / stem).string();
  run("openssl req " + kNewKey + " -keyout " + base + ".key -out " + base + ".csr -subj /CN=" + stem);
  std::ofstream(base + ".ext") << "subjectAltName=" << altNames
                               << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  const std::string ca = (dir / "ca").string();
  run("openssl x509 -req -in " + base + ".csr -CA " + ca + ".crt -CAkey " + ca +
      ".key -CAcreateserial -days 2 -out " + base + ".crt -extfile " + base + ".ext");
}

// A listening TCP socket on 127.0.0.1 and its port; throws when there is none.
std::pair<int, int> listenOnLoopback(bool listening) {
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
  for (ssize_t sent = 0; sent < got;) {
    const ssize_t n = ::write(to, buffer + sent, static_cast<std::size_t>(got - sent));
    if (n <= 0) {
      return false;
    }
    sent += n;
  }
  return true;
}

bool isBookkeeping(const std::string& header) {
  // httplib adds the peer's and its own address as pseudo-headers.
  return header.starts_with("REMOTE_") || header.starts_with("LOCAL_");
}

} // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& dir, const std::string& caName) {
  const std::string ca = (dir / "ca").string();
  run("openssl req -x509 " + kNewKey + " -keyout " + ca + ".key -out " + ca +
      ".crt -days 2 -subj '/CN=" + caName + "' -addext basicConstraints=critical,CA:TRUE" +
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  makeServerCertificate(dir, "server", "IP:127.0.0.1,DNS:localhost");
  makeServerCertificate(dir, "elsewhere", "DNS:elsewhere.invalid");
  return {dir / "ca.crt", dir / "server.crt", dir / "server.key", dir / "elsewhere.crt",
          dir / "elsewhere.key"};
}

TlsServer::TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key, Handler handler)
    : server_(cert.c_str(), key.c_str()), handler_(std::move(handler)) {
  if (!server_.is_valid()) {
    throw std::runtime_error("the test server cannot use its certificate");
  }
  server_.set_keep_alive_max_count(1);
  server_.set_payload_max_length(16 << 20); // room for a name of megabytes
  // The head is recorded before routing, so also for a request the server refuses unread.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    recordHead(request);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    recordBody(request);
    handler_(request, response);
  };
  server_.Post(".*", serve);
  server_.Get(".*", serve);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ < 0) {
    throw std::runtime_error("the test server cannot bind");
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

TlsServer::~TlsServer() {
  releaseStalls();
  server_.stop();
  thread_.join();
}

void TlsServer::stall() {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [this] { return releasing_; });
}

bool TlsServer::pause(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return released_.wait_for(lock, time, [this] { return releasing_; });
}

void TlsServer::releaseStalls() {
  {
    const std::lock_guard lock(mutex_);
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

void TlsServer::recordHead(const httplib::Request& request) {
  SeenRequest seen{request.method, request.path, request.version, {}, {}};
  for (const auto& [name, value] : request.headers) {
    if (!isBookkeeping(name)) {
      seen.headers.emplace_back(name, value);
    }
  }
  std::sort(seen.headers.begin(), seen.headers.end());
  const std::lock_guard lock(mutex_);
  ++requests_;
  last_ = std::move(seen);
}

void TlsServer::recordBody(const httplib::Request& request) {
  const std::lock_guard lock(mutex_);
  last_.body = request.body;
}

DeadPort::DeadPort(bool listening) { std::tie(socket_, port_) = listenOnLoopback(listening); }

DeadPort::~DeadPort() {
  if (socket_ >= 0) {
    ::close(socket_);
  }
}

ConnectProxy::ConnectProxy() {
  std::tie(listener_, port_) = listenOnLoopback(true);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot make the proxy's pipe");
  }
  thread_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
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
    lines_.push_back(line);
  }
  const int port = connectPort(line);
  const int server = port > 0 ? connectToLoopback(port) : -1;
  const std::string answer =
      server >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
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
    if ((fds[0].revents != 0 && !relay(client, server)) || (fds[1].revents != 0 && !relay(server, client))) {
      break;
    }
  }
  ::close(server);
}

#include "tls_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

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

bool isBookkeeping(const std::string& header) {
  // httplib adds the peer's and its own address as pseudo-headers.
  return header.starts_with("REMOTE_") || header.starts_with("LOCAL_");
}

} // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& dir) {
  const std::string ca = (dir / "ca").string();
  run("openssl req -x509 " + kNewKey + " -keyout " + ca + ".key -out " + ca +
      ".crt -days 2 -subj '/CN=Frostlyn Test CA' -addext basicConstraints=critical,CA:TRUE" +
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

DeadPort::DeadPort(bool listening) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      (listening && ::listen(socket_, 8) != 0) ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot set up a dead port");
  }
  port_ = ntohs(address.sin_port);
}

DeadPort::~DeadPort() {
  if (socket_ >= 0) {
    ::close(socket_);
  }
}

#include "tls_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
  static_cast<SeenRequest*>(seen)->headers.emplace_back(name, value == nullptr ? "" : value);
  return MHD_YES;
}

MHD_Result answer(MHD_Connection* connection, const TestReply& reply) {
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
  for (const auto& [name, value] : reply.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  MHD_add_response_header(response, "Connection", "close");
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* data, std::size_t* size, void** context) {
  auto& server = *static_cast<TlsServer*>(cls);
  if (*context == nullptr) {
    auto* exchange = new Exchange;
    exchange->seen = {method, url, version, {}, {}};
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &exchange->seen);
    std::sort(exchange->seen.headers.begin(), exchange->seen.headers.end());
    server.recordHead(exchange->seen);
    *context = exchange;
    return MHD_YES;
  }
  auto& exchange = *static_cast<Exchange*>(*context);
  if (*size > 0) {
    if (exchange.seen.body.size() + *size <= kMaxBody) {
      exchange.seen.body.append(data, *size);
    }
    *size = 0;
    return MHD_YES;
  }
  server.recordBody(exchange.seen.body);
  TestReply reply;
  server.handler()(exchange.seen, reply);
  return answer(connection, reply);
}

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
    : certPem_(readWhole(cert)), keyPem_(readWhole(key)), handler_(std::move(handler)) {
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
  releaseStalls();
  MHD_stop_daemon(daemon_);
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

void TlsServer::recordHead(SeenRequest seen) {
  const std::lock_guard lock(mutex_);
  ++requests_;
  last_ = std::move(seen);
}

void TlsServer::recordBody(const std::string& body) {
  const std::lock_guard lock(mutex_);
  last_.body = body;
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

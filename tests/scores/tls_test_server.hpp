#pragma once

// An HTTPS server on 127.0.0.1 with certificates made at test time, for the
// score submission tests.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A throwaway certificate authority and two server certificates it signed.
struct TestCertificates {
  std::filesystem::path caFile;
  std::filesystem::path serverCert; // for 127.0.0.1 and localhost
  std::filesystem::path serverKey;
  std::filesystem::path wrongNameCert; // for a name no test connects to
  std::filesystem::path wrongNameKey;
};

// Makes them with the openssl command in `dir`, the authority under the common name `caName`;
// throws std::runtime_error when it fails.
TestCertificates makeTestCertificates(const std::filesystem::path& dir,
                                      const std::string& caName = "Frostlyn Test CA");

// What a handler saw of one request.
struct SeenRequest {
  std::string method;
  std::string path;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers; // as sent, in name order
  std::string body;                                         // empty when the server refused to read it
};

// What a handler answers.
struct TestReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is instead sent in chunks, one per call, for as long as it gives one
  // (fills `chunk`, returns true) and the client listens. It runs on the connection's thread.
  std::function<bool(std::string& chunk)> trickle;
};

struct MHD_Daemon;

// Serves every request with `handler`, each connection on a thread of its own, until destroyed.
class TlsServer {
public:
  using Handler = std::function<void(const SeenRequest&, TestReply&)>;

  TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key, Handler handler);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }
  // For a handler: blocks until releaseStalls or destruction, a server that never answers.
  void stall();
  // For a handler: waits `time`, or less when released; true when released.
  bool pause(std::chrono::milliseconds time);
  void releaseStalls();
  int requestsSeen() const;
  SeenRequest lastRequest() const;

  // For the library's callbacks.
  void recordHead(SeenRequest seen);
  void recordBody(const std::string& body);
  const Handler& handler() const { return handler_; }

private:
  std::string certPem_;
  std::string keyPem_;
  Handler handler_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool releasing_ = false;
  int requests_ = 0;
  SeenRequest last_;
};

// A port on 127.0.0.1 that refuses connections while this lives (bound, never listening),
// or, with `listening`, one whose connections the kernel accepts and nobody ever serves.
class DeadPort {
public:
  explicit DeadPort(bool listening);
  ~DeadPort();
  DeadPort(const DeadPort&) = delete;
  DeadPort& operator=(const DeadPort&) = delete;
  int port() const { return port_; }

private:
  int socket_ = -1;
  int port_ = -1;
};

// An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests to 127.0.0.1, one connection at a
// time, as the proxy a player's https_proxy names would.
class ConnectProxy {
public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  int port() const { return port_; }
  // The first line of every request it was sent, such as "CONNECT 127.0.0.1:4431 HTTP/1.1".
  std::vector<std::string> requestLines() const;

private:
  void serve();
  void tunnel(int client);

  int listener_ = -1;
  int port_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

#include "server/serve.hpp"

#include "scores/protocol.hpp"
#include "server/access_log.hpp"
#include "server/routes.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

void say(const std::string& text) { writeLogLine("frostlyn-scored: " + text); }

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// The key's digest from --api-key-file, or from the game's built-in key (said once).
std::optional<KeyDigest> loadApiKey(const ServerOptions& options) {
  if (options.apiKeyFile.empty()) {
    say("no --api-key-file: expecting the game's built-in API key");
    return digestKey(kDefaultApiKey);
  }
  std::string error;
  const std::optional<std::string> key = readKeyFile(options.apiKeyFile, error);
  if (!key) {
    say(error);
    return std::nullopt;
  }
  return digestKey(*key);
}

std::unique_ptr<httplib::Server> makeHttpServer(const ServerOptions& options) {
  if (options.plainHttp) {
    return std::make_unique<httplib::Server>();
  }
  auto server = std::make_unique<httplib::SSLServer>(options.certificate.c_str(), options.privateKey.c_str());
  if (!server->is_valid()) {
    say("cannot use the certificate " + options.certificate + " with the key " + options.privateKey);
    return nullptr;
  }
  return server;
}

// Waits for SIGTERM or SIGINT, then stops the listener once it runs; `listenEnded`
// releases the wait when the listener ends by itself.
std::thread watchSignals(httplib::Server& server, const std::atomic<bool>& listenEnded) {
  return std::thread([&server, &listenEnded] {
    const sigset_t set = stopSignals();
    int received = 0;
    sigwait(&set, &received);
    if (listenEnded.load()) {
      return;
    }
    say(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    while (!server.is_running() && !listenEnded.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.stop();
  });
}

int listenUntilStopped(httplib::Server& server, const ServerOptions& options, int port) {
  std::atomic<bool> listenEnded{false};
  std::thread watcher = watchSignals(server, listenEnded);
  say(std::string("listening on ") + (options.plainHttp ? "http://" : "https://") + hostForUrl(options.host) +
      ":" + std::to_string(port) + " with the database " + describeStore(options.database));
  // Returns once stop() has closed the listener and the workers have finished their connections.
  const bool ok = server.listen_after_bind();
  listenEnded.store(true);
  pthread_kill(watcher.native_handle(), SIGTERM); // a no-op wake-up when a signal already came
  watcher.join();
  return ok ? 0 : 1;
}

int serveStore(const ServerOptions& options, const KeyDigest& key, Store& store) {
  const std::unique_ptr<httplib::Server> server = makeHttpServer(options);
  if (!server) {
    return 1;
  }
  Service service;
  service.apiKey = key;
  service.behindProxy = options.plainHttp;
  service.store = &store;
  service.limiter.perWindow = options.ratePerMinute;
  setServerLimits(*server);
  installRoutes(*server, service);
  const int port = bindListener(*server, options.host, options.port);
  if (port < 0) {
    say("cannot listen on " + hostForUrl(options.host) + ":" + std::to_string(options.port));
    return 1;
  }
  return listenUntilStopped(*server, options, port);
}

} // namespace

int runServer(const ServerOptions& options) {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN); // a client gone mid-reply is its own loss
  // Past a file-size limit a write fails like one on a full disk: the game is refused with 503.
  signal(SIGXFSZ, SIG_IGN);
  const std::optional<KeyDigest> key = loadApiKey(options);
  if (!key) {
    return 1;
  }
  std::string error;
  std::optional<Store> store = openStore(options.database, error);
  if (!store) {
    say("cannot open the database " + describeStore(options.database) + ": " + error);
    return 1;
  }
  const int status = serveStore(options, *key, *store);
  closeStore(*store);
  say("stopped");
  return status;
}

void setServerLimits(httplib::Server& server) {
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server.set_read_timeout(kReadTimeoutSeconds);
  server.set_write_timeout(kReadTimeoutSeconds);
  // One request per connection, as the game makes them: what a refused request left
  // unread is never taken for a next request, and no idle connection holds a worker.
  server.set_keep_alive_max_count(1);
  server.set_payload_max_length(kMaxSubmitBodyBytes);
}

int bindListener(httplib::Server& server, const std::string& host, int port) {
  // The library tries each address the host resolves to; the last socket it set up is the bound one.
  const auto listener = std::make_shared<int>(-1);
  server.set_socket_options([listener](int socket) {
    *listener = socket;
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound >= 0) {
    ::listen(*listener, kListenBacklog); // again, with the deeper queue
  }
  return bound;
}

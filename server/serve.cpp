/*
 * Runs the server process from the parsed options until a stop signal. runServer settles the
 * process-wide state first (signal mask, ignored signals, key digest, time zone), then opens the
 * store and lends it to serveStore, which fills one Service, starts the main and the optional
 * operator's listener on it and waits. The stop runs in reverse: operator's listener, main
 * listener with its grace, then the store. A step that fails is logged and turns into exit status
 * 1.
 */
#include "server/serve.hpp"

#include "scores/protocol.hpp"
#include "server/access_log.hpp"
#include "server/periods.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// Descriptors beyond the connections: the database, its journal, the listener, the
// event loops' and workers' own.
constexpr rlim_t kSpareDescriptors = 128;

void say(const std::string& text) { writeLogLine("frostlyn-scored: " + text); }

// One set for both blocking and waiting: sigwait needs its signals blocked beforehand, and a
// signal blocked but not waited for would no longer stop the server.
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

// An empty file gives an empty string, not nothing: the inserter marks that failure on `text`,
// while the check looks at `file`, which fails when the open did.
std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return file ? std::optional(text.str()) : std::nullopt;
}

// Each connection is a descriptor: the soft limit is raised as far as the hard one allows,
// and the connection limit lowered to what fits.
int fitConnectionLimit(int wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // With 1000 connections wanted, 1128 descriptors are needed.
  const rlim_t needed = static_cast<rlim_t>(wanted) + kSpareDescriptors;
  if (limit.rlim_cur < needed) {
    // An unprivileged process may raise its soft limit only up to the hard one. The limit is read
    // back afterwards, since the call may have been refused.
    limit.rlim_cur = std::min(needed, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur >= needed) {
    return wanted;
  }
  // Under a limit of 1024, 1024 - 128 = 896 connections fit. The comparison comes before the
  // subtraction because rlim_t is unsigned: 100 - 128 would wrap to a huge number, so such a limit
  // gives 1.
  const int fits =
      static_cast<int>(limit.rlim_cur > kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : 1);
  say("only " + std::to_string(limit.rlim_cur) + " open files allowed: at most " + std::to_string(fits) +
      " connections");
  return fits;
}

// Sleeps in the calling thread until a blocked stop signal is pending. No handler runs, so the
// shutdown that follows is ordinary code, free to lock, allocate and log.
int waitForStopSignal() {
  const sigset_t set = stopSignals();
  int received = 0;
  sigwait(&set, &received);
  return received;
}

// The operator's address of --metrics-listen: plain HTTP, few connections and workers.
constexpr int kOperatorConnections = 64;
constexpr int kOperatorWorkers = 2;

ListenerSettings operatorSettings(const ServerOptions& options) {
  ListenerSettings settings;
  settings.host = options.metricsHost;
  settings.port = options.metricsPort;
  settings.idleTimeoutSeconds = options.idleTimeoutSeconds;
  settings.requestTimeoutSeconds = options.requestTimeoutSeconds;
  settings.maxConnections = kOperatorConnections;
  // Equal to the total, so the limit per client is never the tighter one: a single client may hold
  // all 64.
  settings.maxPerClient = kOperatorConnections;
  settings.entrance = Entrance::Operator;
  settings.workerThreads = kOperatorWorkers;
  return settings;
}

// Starts the listener of --metrics-listen when one is named; false (said why) when it cannot.
bool startOperatorListener(const ServerOptions& options, Listener& listener, Service& service) {
  if (options.metricsHost.empty()) {
    return true;
  }
  std::string error;
  if (!startListener(listener, operatorSettings(options), service, error)) {
    say("cannot listen on " + hostForUrl(options.metricsHost) + ":" + std::to_string(options.metricsPort) +
        " for --metrics-listen: " + error);
    return false;
  }
  say("operator's routes on http://" + hostForUrl(options.metricsHost) + ":" + std::to_string(listener.port));
  return true;
}

// Sessions, uploads and what is ranked, from the options; starts the verification pool.
void applyTrustOptions(const ServerOptions& options, Service& service) {
  TrustSettings& trust = service.trust;
  trust.accept = parseAcceptLevel(options.accept).value_or(AcceptLevel::Verified);
  trust.sessionSeconds = options.sessionSeconds;
  trust.openSessionsPerClient = options.sessionsPerClient;
  // The cast comes before the multiplication so that it is done in size_t: 64 KiB becomes 65536
  // bytes.
  trust.maxUploadBytes = static_cast<std::size_t>(options.maxUploadKiB) * 1024;
  trust.maxVerifyFrames = static_cast<std::uint32_t>(options.maxVerifyFrames);
  trust.slowToleranceSeconds = options.slowToleranceSeconds;
  service.sessions.perWindow = options.ratePerMinute;
  service.uploads.perWindow = options.ratePerMinute;
  // hardware_concurrency may return 0 when the count is unknown, hence at least one worker.
  const int workers = options.verifyWorkers > 0
                          ? options.verifyWorkers
                          : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  trust.verifier = std::make_shared<VerifyPool>();
  // Set before the pool starts, so that no worker runs without it. It holds a reference into
  // `service`, which must therefore stay in place for as long as the pool reports.
  trust.verifier->onLoad = [&metrics = service.metrics](std::size_t load) {
    setVerificationQueue(metrics, static_cast<std::int64_t>(load));
  };
  startVerifyPool(*trust.verifier, workers,
                  static_cast<std::size_t>(options.verifyQueue > 0 ? options.verifyQueue : 2 * workers));
}

// The Service lives on this frame and both listeners get it by reference, so each return after a
// successful start stops them first. The store belongs to runServer, which closes it afterwards.
int serveStore(const ServerOptions& options, const KeyDigest& key, Store& store) {
  ListenerSettings settings;
  std::string error;
  if (!listenerSettings(options, settings, error)) {
    say(error);
    return 1;
  }
  Service service;
  service.apiKey = key;
  service.behindProxy = options.plainHttp;
  service.store = &store;
  service.limiter.perWindow = options.ratePerMinute;
  service.wrongKeys.perWindow = options.wrongKeysPerMinute;
  // Everything on the service is filled in before the listener starts, as requests may arrive from
  // that moment.
  applyTrustOptions(options, service);
  Listener listener;
  if (!startListener(listener, settings, service, error)) {
    // Bound but not started: the library refused the TLS files.
    say(listener.port > 0 && !options.plainHttp ? "cannot use the certificate " + options.certificate +
                                                      " with the key " + options.privateKey + ": " + error
                                                : "cannot listen on " + hostForUrl(options.host) + ":" +
                                                      std::to_string(options.port) + ": " + error);
    return 1;
  }
  Listener operatorListener;
  if (!startOperatorListener(options, operatorListener, service)) {
    stopListener(listener, std::chrono::milliseconds(0));
    return 1;
  }
  say(std::string("listening on ") + (options.plainHttp ? "http://" : "https://") + hostForUrl(options.host) +
      ":" + std::to_string(listener.port) + " with the database " + describeStore(options.database));
  const int received = waitForStopSignal();
  say(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
  // A stop timeout of 10 seconds leaves 9 for the requests in flight. One of 0 or 1 second leaves
  // nothing or less, which is raised to 0 below.
  const auto grace = std::chrono::seconds(options.stopTimeoutSeconds) - kStopReserve;
  if (operatorListener.daemon != nullptr) {
    stopListener(operatorListener, std::chrono::milliseconds(0));
  }
  stopListener(listener, std::max(std::chrono::milliseconds(0), grace));
  return 0;
}

} // namespace

bool listenerSettings(const ServerOptions& options, ListenerSettings& settings, std::string& error) {
  settings.host = options.host;
  settings.port = options.port;
  settings.idleTimeoutSeconds = options.idleTimeoutSeconds;
  settings.requestTimeoutSeconds = options.requestTimeoutSeconds;
  // Not a plain copy: this may raise the process's descriptor limit and write a log line.
  settings.maxConnections = fitConnectionLimit(options.maxConnections);
  settings.maxPerClient = options.maxPerClient;
  settings.maxUploadMemoryBytes = static_cast<std::size_t>(options.maxUploadMemoryMiB) << 20;
  if (options.plainHttp) {
    return true;
  }
  const std::optional<std::string> certificate = readWhole(options.certificate);
  const std::optional<std::string> privateKey = readWhole(options.privateKey);
  // Only reading is checked here; whether the contents are usable shows when serveStore starts the
  // listener.
  if (!certificate || !privateKey) {
    error = "cannot use the certificate " + options.certificate + " with the key " + options.privateKey;
    return false;
  }
  settings.certificatePem = *certificate;
  settings.privateKeyPem = *privateKey;
  return true;
}

int runServer(const ServerOptions& options) {
  // Threads inherit the mask of their creator, so blocking here covers those started later. In a
  // thread that left them unblocked, the default action would end the process without closing the
  // store.
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN); // a client gone mid-reply is its own loss
  // Past a file-size limit a write fails like one on a full disk: the game is refused with 503.
  signal(SIGXFSZ, SIG_IGN);
  const std::optional<KeyDigest> key = loadApiKey(options);
  if (!key) {
    return 1;
  }
  // Before any thread: the zone is read by every thread and set only here.
  if (!setTimeZone(options.timeZone)) {
    say("no time zone " + options.timeZone + " on this machine");
    return 1;
  }
  std::string error;
  std::optional<Store> store = openStore(options.database, error);
  if (!store) {
    say("cannot open the database " + describeStore(options.database) + ": " + error);
    return 1;
  }
  const int status = serveStore(options, *key, *store);
  // Closed whatever the status: serveStore has stopped its listeners by now, also when it failed.
  closeStore(*store);
  say("stopped");
  return status;
}

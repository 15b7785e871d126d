#pragma once

// The HTTP listener: GNU libmicrohttpd's event loops read and write every connection
// (TLS through GnuTLS), each connection in a bounded memory pool; the routes' work runs on
// a small pool of workers while its connection is suspended; a watchdog closes requests
// that come too slowly. One request per connection, as the game makes them.

#include "server/connection_table.hpp"
#include "server/routes.hpp"
#include "server/upload_memory.hpp"
#include "server/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <string>

struct MHD_Daemon;

// TLS 1.2 or 1.3, forward-secret key exchange, AEAD ciphers only.
inline constexpr const char* kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305:+AES-256-GCM:+AES-128-GCM:"
    "-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:%SERVER_PRECEDENCE";
// Each connection's memory pool: its request head, its body as it arrives, its reply's head.
inline constexpr std::size_t kConnectionMemoryBytes = 16 * 1024;
// Connections the kernel queues before an event loop takes them.
inline constexpr int kListenBacklog = 1024;
// Threads doing the routes' work, which may wait on the database (the group commit).
inline constexpr int kWorkerThreads = 32;

struct ListenerSettings {
  std::string host = "127.0.0.1";
  int port = 0;               // 0: any free port
  std::string certificatePem; // empty: plain HTTP
  std::string privateKeyPem;
  int idleTimeoutSeconds = 10;          // a connection silent this long is closed
  int requestTimeoutSeconds = 10;       // from its accept to its whole request
  int maxConnections = 1024;            // open at once, in all
  int maxPerClient = 32;                // open at once from one client (an IPv4 address, an IPv6 /64)
  Entrance entrance = Entrance::Public; // the routes served (routes.hpp)
  int workerThreads = kWorkerThreads;
  std::size_t maxUploadMemoryBytes = kDefaultUploadMemoryBytes; // upload bodies held at once, in all
};

struct Listener {
  Service* service = nullptr;
  MHD_Daemon* daemon = nullptr;
  int socket = -1;
  int port = 0; // where it listens
  Entrance entrance = Entrance::Public;
  std::atomic<int> inFlight{0}; // requests whose head came and whose reply is not yet sent
  WorkerPool workers;
  ConnectionTable connections;
  UploadMemory uploadMemory;
};

// Binds and starts serving; false and a reason when it cannot.
bool startListener(Listener& listener, const ListenerSettings& settings, Service& service,
                   std::string& error);

// Takes no new connections, lets the requests in flight finish for at most `grace`, then
// closes every connection and ends the threads.
void stopListener(Listener& listener, std::chrono::milliseconds grace);

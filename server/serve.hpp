#pragma once

// Running frostlyn-scored: the store, the listener, and a clean stop on SIGTERM or SIGINT.

#include "server/options.hpp"

#include <httplib.h>

#include <string>

// Worker threads serving connections: each holds one connection from its TLS
// handshake to its close, so more than cores keeps slow clients from blocking quick ones.
inline constexpr int kWorkerThreads = 32;
// Seconds a connection may stay silent while a request is read or a reply written.
inline constexpr int kReadTimeoutSeconds = 5;

// Connections the kernel queues before a worker takes them; the library's own 5 would
// drop the handshakes of a burst of players and let them retry only after a second.
inline constexpr int kListenBacklog = 1024;

// Threads, time-outs and one request per connection: what every listener of the server uses.
void setServerLimits(httplib::Server& server);

// Binds to host:port (0: any free port) with a deep queue and without SO_REUSEPORT, which
// would let another process share the port; the bound port, or -1.
int bindListener(httplib::Server& server, const std::string& host, int port);

// Serves until SIGTERM or SIGINT; the process's exit status. Blocks those two signals
// in every thread, so it must be called before any other thread starts.
int runServer(const ServerOptions& options);

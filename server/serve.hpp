#pragma once

// Running frostlyn-scored: the store, the listener, and a clean stop on SIGTERM or SIGINT.

#include "server/options.hpp"

// Worker threads serving connections: each holds one connection from its TLS
// handshake to its close, so more than cores keeps slow clients from blocking quick ones.
inline constexpr int kWorkerThreads = 16;
// Seconds a connection may stay silent while a request is read or a reply written.
inline constexpr int kReadTimeoutSeconds = 5;

// Serves until SIGTERM or SIGINT; the process's exit status. Blocks those two signals
// in every thread, so it must be called before any other thread starts.
int runServer(const ServerOptions& options);

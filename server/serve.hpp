#pragma once

// Running frostlyn-scored: the store, the listener, and a clean stop on SIGTERM or SIGINT.

#include "server/listener.hpp"
#include "server/options.hpp"

#include <chrono>

// What a stopping server keeps for closing the connections and the database after the
// requests in flight have had their time.
inline constexpr std::chrono::milliseconds kStopReserve{1000};

// The listener's settings from the command line; the TLS files read in. False and a
// reason when a file cannot be read.
bool listenerSettings(const ServerOptions& options, ListenerSettings& settings, std::string& error);

// Serves until SIGTERM or SIGINT; the process's exit status. Blocks those two signals
// in every thread, so it must be called before any other thread starts.
int runServer(const ServerOptions& options);

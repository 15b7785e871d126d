#pragma once

// The command line of frostlyn-scored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ServerOptions {
  std::string host = "127.0.0.1";              // --listen HOST:PORT
  int port = 8443;                             // 0: any free port (printed at start)
  std::string database = "frostlyn-scores.db"; // --db
  std::string certificate;                     // --cert: PEM chain
  std::string privateKey;                      // --key: PEM
  std::string apiKeyFile;                      // --api-key-file; empty: the game's built-in key
  int ratePerMinute = 30;                      // --rate: accepted submissions per address and minute
  int wrongKeysPerMinute = 10;                 // --key-rate: wrong API keys per address and minute
  int idleTimeoutSeconds = 10;                 // --idle-timeout: a silent connection is closed
  int requestTimeoutSeconds = 10;              // --request-timeout: from a connection to its whole request
  int maxConnections = 1024;                   // --max-connections: open at once, in all
  int maxPerClient = 32;                       // --max-per-client: open at once from one address
  int stopTimeoutSeconds = 5;                  // --stop-timeout: SIGTERM to exit, at most
  bool plainHttp = false;                      // --http: behind a TLS proxy, loopback only
  std::string metricsHost;                     // --metrics-listen HOST:PORT; empty: none
  int metricsPort = 0;                         // 0: any free port (printed at start)
  std::string accept = "verified";             // --accept unverified|verified|session: what is ranked
  int verifyWorkers = 0;                       // --verify-workers: threads verifying replays; 0: one per core
  int verifyQueue = 0;                         // --verify-queue: uploads waiting; 0: twice the workers
  int maxUploadKiB = 1024;                     // --max-upload: KiB of a form body with a replay
  int maxUploadMemoryMiB = 64;                 // --max-upload-memory: MiB of upload bodies held at once
  int maxVerifyFrames = 1'500'000;             // --verify-frames: a replay's frames, its CPU limit
  int sessionSeconds = 4 * 3600;               // --session-lifetime: seconds a session lives
  int sessionsPerClient = 16;                  // --sessions-per-client: open sessions per address
  int slowToleranceSeconds = 30;               // --slow-tolerance: slack of the slow-motion check
  std::string timeZone = "UTC";                // --time-zone: where the day, week and month begin
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program's name. Nothing, and a reason, when they are wrong.
std::optional<ServerOptions> parseOptions(const std::vector<std::string>& args, std::string& error);

// 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(std::string_view host);

// "HOST:PORT" or "[IPv6]:PORT"; false when it is neither.
bool parseListen(std::string_view text, std::string& host, int& port);

// The address as a URL writes it: IPv6 in brackets.
std::string hostForUrl(const std::string& host);

std::string usageLine();
std::string helpText();

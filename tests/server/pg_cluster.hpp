#pragma once

// A PostgreSQL 15 server of our own for tests and the benchmark: initdb into a
// scratch folder and pg_ctl start as an unprivileged user (PostgreSQL refuses to
// run as root; as root the folder belongs to the postgres user), listening only on
// a free port of 127.0.0.1 and on a Unix socket in that folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

inline constexpr const char* kPgBinDir = "/usr/lib/postgresql/15/bin";
// The superuser initdb makes; local connections are trusted.
inline constexpr const char* kPgSuperuser = "postgres";

struct PgCluster {
  std::filesystem::path dir; // data/, the server's log and its socket
  int port = 0;
};

// --- Life of a cluster

// A port of 127.0.0.1 that was free a moment ago. The server binds it later, so another process may
// take it first: a cluster's start tries again on another.
int freePort();

// Makes `dir` (which must not exist), runs initdb and starts the server on a port `choosePort`
// gives, again on the next it gives when the server cannot bind it (kPgStartTries in all).
// `durable`: every commit synced to disk as in service (the benchmark); otherwise without
// fsync, quicker, and still losing nothing when only the server's processes die.
// Nothing, and why (with the end of the server's log), on failure.
inline constexpr int kPgStartTries = 3;
std::optional<PgCluster> createPgCluster(const std::filesystem::path& dir, bool durable, std::string& error,
                                         const std::function<int()>& choosePort = freePort);

// Stops the server: "fast" (sessions ended, a clean shutdown) or "immediate" (as a crash).
bool stopPgServer(const PgCluster& cluster, const char* mode);
// Starts a stopped server again on the same port and folder.
bool startPgServer(const PgCluster& cluster);
// Stops the server at once and removes the folder.
void removePgCluster(const PgCluster& cluster);

// The cluster's port kept in its folder, for a cluster one program starts and others use.
void savePgCluster(const PgCluster& cluster);
std::optional<PgCluster> loadPgCluster(const std::filesystem::path& dir);

// --- Databases

// A connection URI over TCP to 127.0.0.1, and one over the Unix socket in the folder.
std::string pgTcpUri(const PgCluster& cluster, const std::string& database);
std::string pgSocketUri(const PgCluster& cluster, const std::string& database);

bool createPgDatabase(const PgCluster& cluster, const std::string& name, std::string& error);
// Ends its sessions and drops it.
bool dropPgDatabase(const PgCluster& cluster, const std::string& name);

// A new folder name under the system's temporary folder.
std::filesystem::path newPgClusterDir();

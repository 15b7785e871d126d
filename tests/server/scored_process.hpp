#pragma once

// The real frostlyn-scored program as a child process, for tests about the process:
// start-up, signals, a kill in the middle, a restart on the same database.

#include "tests/support/files.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A scratch folder removed with everything in it when this ends.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

private:
  std::filesystem::path dir_;
};

struct ScoredProcess {
  pid_t pid = -1;
  int port = 0;                     // where it listens, read from its start-up line
  std::filesystem::path stderrFile; // its start-up lines and access log
};

// Starts `command` (looked up on PATH) with stdin from /dev/null and stdout and stderr
// going to `output`; -1 when it could not start.
pid_t spawnLogged(std::vector<std::string> command, const std::filesystem::path& output);

// Where the build put the program.
std::filesystem::path scoredPath();

// Runs frostlyn-scored with `args` (and --accept unverified, the level that ranks the form the
// tests of requests, limits and storage send, unless `args` name a level), its stdout and stderr going to
// `output`, and waits at most 30 s for its "listening on" line; nothing when it did not come (the child is
// then ended).
std::optional<ScoredProcess> startScored(const std::vector<std::string>& args,
                                         const std::filesystem::path& output);

// Runs the program to its end with `args`; its exit status, -1 when it had to be killed.
int runScored(const std::vector<std::string>& args, const std::filesystem::path& output,
              int timeoutSeconds = 30);

// Sends `signal`, then waits at most `timeoutSeconds` for the exit: the exit status,
// 128 + the signal when a signal ended it, -1 when it had to be killed.
int stopScored(ScoredProcess& process, int signal, int timeoutSeconds = 30);

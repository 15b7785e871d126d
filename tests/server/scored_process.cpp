/*
 * Starts the server program as a child process, finds its port in the log it prints, and turns its
 * end into one integer. Launches all go through spawnLogged, and the log file is the only way
 * back: startScored polls it until a port appears. Once waitForExit or killAndReap has collected a
 * child, its pid is spent, so each path either hands a live pid to the caller or has reaped the
 * child. The struct has no destructor that ends the child, so a started process must be passed to
 * stopScored.
 */
#include "scored_process.hpp"

#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& output) {
  std::vector<std::string> all{scoredPath().string()};
  all.insert(all.end(), args.begin(), args.end());
  return spawnLogged(std::move(all), output);
}

// Waits for the child's end; its status as stopScored describes, or nothing on time-out.
std::optional<int> waitForExit(pid_t pid, int timeoutSeconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so the loop can watch the clock.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // Exit code 3 gives 3, while an end by SIGKILL (9) gives 128 + 9 = 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Tested after waitpid, so a time-out of 0 still polls once; startScored relies on this.
    if (Clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait needs no time limit; it also clears the zombie.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return -1;
}

} // namespace

TempDir::TempDir() {
  std::random_device entropy;
  dir_ = std::filesystem::temp_directory_path() / ("frostlyn-server-" + std::to_string(entropy()));
  std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(dir_, ignored);
}

std::filesystem::path scoredPath() { return FROSTLYN_SCORED_PATH; }

std::optional<ScoredProcess> startScored(const std::vector<std::string>& args,
                                         const std::filesystem::path& output) {
  std::vector<std::string> withLevel = args;
  if (std::find(args.begin(), args.end(), "--accept") == args.end()) {
    withLevel.insert(withLevel.end(), {"--accept", "unverified"});
  }
  ScoredProcess process{spawn(withLevel, output), 0, output};
  if (process.pid < 0) {
    return std::nullopt;
  }
  const std::regex listening(R"(listening on https?://[^ ]*:(\d+))");
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    std::smatch match;
    // The match holds iterators into this string, so it must outlive the reading of the port.
    const std::string text = readFile(output);
    if (std::regex_search(text, match, listening)) {
      process.port = std::stoi(match[1].str());
      return process;
    }
    // Notices a child that quit during start-up without waiting out the 30 s; it is reaped here,
    // so no kill follows.
    if (waitForExit(process.pid, 0)) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  killAndReap(process.pid);
  return std::nullopt;
}

int runScored(const std::vector<std::string>& args, const std::filesystem::path& output, int timeoutSeconds) {
  const pid_t pid = spawn(args, output);
  if (pid < 0) {
    return -1;
  }
  const std::optional<int> status = waitForExit(pid, timeoutSeconds);
  return status ? *status : killAndReap(pid);
}

int stopScored(ScoredProcess& process, int signal, int timeoutSeconds) {
  ::kill(process.pid, signal);
  const std::optional<int> status = waitForExit(process.pid, timeoutSeconds);
  const int result = status ? *status : killAndReap(process.pid);
  // The system may give a reaped pid to another process, so the old number is dropped.
  process.pid = -1;
  return result;
}

pid_t spawnLogged(std::vector<std::string> command, const std::filesystem::path& output) {
  // These pointers lead into the strings of command, which must stay unchanged until posix_spawnp
  // returns.
  std::vector<char*> argv;
  for (std::string& arg : command) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_TRUNC drops the lines of an earlier run, or a restart on the same file could find the old
  // port.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Must follow the opening of stdout: stderr then shares its file offset, and neither stream
  // overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

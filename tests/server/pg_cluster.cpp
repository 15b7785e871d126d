#include "pg_cluster.hpp"

#include "server/pg.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kCommandTimeoutSeconds = 90;

fs::path dataDir(const PgCluster& cluster) { return cluster.dir / "data"; }
fs::path commandLog(const fs::path& dir) { return dir / "commands.log"; }
fs::path serverLog(const fs::path& dir) { return dir / "server.log"; }

std::string tail(const fs::path& path, std::size_t bytes = 1500) {
  std::ifstream file(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// As root, PostgreSQL's programs run as its own user.
std::vector<std::string> asServerUser(std::vector<std::string> command) {
  if (::geteuid() == 0) {
    command.insert(command.begin(), {"runuser", "-u", "postgres", "--"});
  }
  return command;
}

pid_t spawnCommand(std::vector<std::string> command, const fs::path& output) {
  std::vector<char*> argv;
  for (std::string& arg : command) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The server's user may not enter the caller's working folder; its own folder it can.
  posix_spawn_file_actions_addchdir_np(&actions, output.parent_path().c_str());
  // The server lives on after its starter: it must hold none of the caller's sockets or pipes.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs a command to its end, its output appended to `output`; true when it exits 0.
bool runCommand(const std::vector<std::string>& command, const fs::path& output) {
  const pid_t pid = spawnCommand(command, output);
  if (pid < 0) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCommandTimeoutSeconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string program(const char* name) { return std::string(kPgBinDir) + "/" + name; }

// The folder, owned by the user the server runs as, reachable by no one else.
bool makeOwnedDir(const fs::path& dir, std::string& error) {
  if (::mkdir(dir.c_str(), 0700) != 0) {
    error = "cannot make " + dir.string();
    return false;
  }
  if (::geteuid() != 0) {
    return true;
  }
  const passwd* user = ::getpwnam("postgres");
  if (user == nullptr || ::chown(dir.c_str(), user->pw_uid, user->pw_gid) != 0) {
    error = "no postgres user to own " + dir.string() + " (is postgresql-15 installed?)";
    return false;
  }
  return true;
}

bool initDatabaseDir(const PgCluster& cluster, bool durable) {
  std::vector<std::string> command{
      program("initdb"), "-D", dataDir(cluster).string(), "-U", kPgSuperuser, "-A", "trust", "-E", "UTF8",
      "--no-locale"};
  if (!durable) {
    command.push_back("--no-sync");
  }
  if (!runCommand(asServerUser(command), commandLog(cluster.dir))) {
    return false;
  }
  // Settings the start-up reads: where to listen, and for tests no disk syncs.
  std::ofstream conf(dataDir(cluster) / "postgresql.conf", std::ios::app);
  conf << "listen_addresses = '127.0.0.1'\nunix_socket_directories = '" << cluster.dir.string() << "'\n";
  conf << (durable ? "" : "fsync = off\nfull_page_writes = off\n");
  return static_cast<bool>(conf);
}

} // namespace

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::optional<PgCluster> createPgCluster(const fs::path& dir, bool durable, std::string& error,
                                         const std::function<int()>& choosePort) {
  PgCluster cluster{dir, 0};
  if (!makeOwnedDir(dir, error)) {
    return std::nullopt;
  }
  if (!initDatabaseDir(cluster, durable)) {
    error = "initdb failed: " + tail(commandLog(dir));
    return std::nullopt;
  }
  // A free port may be taken by someone else before the server binds it: try a few.
  for (int tries = 0; tries < kPgStartTries; ++tries) {
    cluster.port = choosePort();
    if (startPgServer(cluster)) {
      return cluster;
    }
  }
  error = "the server did not start: " + tail(serverLog(dir)) + tail(commandLog(dir));
  return std::nullopt;
}

bool startPgServer(const PgCluster& cluster) {
  return runCommand(
      asServerUser({program("pg_ctl"), "start", "-w", "-t", "60", "-D", dataDir(cluster).string(), "-l",
                    serverLog(cluster.dir).string(), "-o", "-p " + std::to_string(cluster.port)}),
      commandLog(cluster.dir));
}

bool stopPgServer(const PgCluster& cluster, const char* mode) {
  return runCommand(asServerUser({program("pg_ctl"), "stop", "-w", "-t", "60", "-m", mode, "-D",
                                  dataDir(cluster).string()}),
                    commandLog(cluster.dir));
}

void removePgCluster(const PgCluster& cluster) {
  stopPgServer(cluster, "immediate");
  std::error_code ignored;
  fs::remove_all(cluster.dir, ignored);
}

void savePgCluster(const PgCluster& cluster) { std::ofstream(cluster.dir / "port") << cluster.port << "\n"; }

std::optional<PgCluster> loadPgCluster(const fs::path& dir) {
  std::ifstream file(dir / "port");
  int port = 0;
  if (!(file >> port) || port <= 0) {
    return std::nullopt;
  }
  return PgCluster{dir, port};
}

std::string pgTcpUri(const PgCluster& cluster, const std::string& database) {
  return std::string("postgresql://") + kPgSuperuser + "@127.0.0.1:" + std::to_string(cluster.port) + "/" +
         database;
}

std::string pgSocketUri(const PgCluster& cluster, const std::string& database) {
  // The socket's folder goes in the query: a path has no place in a URI's host part.
  return std::string("postgresql://") + kPgSuperuser + "@/" + database + "?host=" + cluster.dir.string() +
         "&port=" + std::to_string(cluster.port);
}

bool createPgDatabase(const PgCluster& cluster, const std::string& name, std::string& error) {
  const PgConnection admin = pgConnect(pgTcpUri(cluster, "postgres"), error);
  if (!admin) {
    return false;
  }
  const PgResult result = pgExec(admin.get(), ("CREATE DATABASE \"" + name + "\"").c_str());
  if (!pgOk(result.get())) {
    error = pgError(admin.get());
    return false;
  }
  return true;
}

bool dropPgDatabase(const PgCluster& cluster, const std::string& name) {
  std::string error;
  const PgConnection admin = pgConnect(pgTcpUri(cluster, "postgres"), error);
  const PgResult result =
      admin ? pgExec(admin.get(), ("DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)").c_str())
            : nullptr;
  return pgOk(result.get());
}

fs::path newPgClusterDir() {
  std::random_device entropy;
  return fs::temp_directory_path() / ("frostlyn-pg-" + std::to_string(entropy()));
}

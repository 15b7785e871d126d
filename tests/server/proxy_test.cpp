// frostlyn-scored --http behind a real TLS proxy from Debian, nginx and HAProxy, set up as
// README shows: whatever X-Forwarded-For a client forges, the server counts and logs it by
// the address the proxy saw, and a cross-site post is still refused.

#include "http_client.hpp"
#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/replies.hpp"
#include "server_fixture.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

// Starts the score server and one TLS proxy as child processes for each test and talks to the
// server through real sockets. A test starts the server first, asks the kernel for a free port,
// has the proxy's configuration written for both ports and waits until the proxy takes
// connections. The certificates are made once for the suite, while configurations, logs and the
// database go into a directory of the single test. Clients connect from different loopback
// addresses, which stand for different players as the proxy sees them. The server is stopped
// before its log is read.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Binding to port 0 makes the kernel pick an unused port, and getsockname tells which one. The
// socket is closed before the return so that the proxy can bind the same port; call this shortly
// before the proxy starts.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A bare TCP connect, closed at once without a TLS handshake: it shows that something listens on
// the port, not that requests are answered.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A proxy as a child process, ended when this ends.
class ProxyProcess {
public:
  ProxyProcess(std::vector<std::string> args, const std::filesystem::path& output)
      : pid_(spawnLogged(std::move(args), output)) {}
  // The check on the pid matters: kill with 0 would signal the test's own process group, and with
  // -1 nearly all of the user's processes. Waiting afterwards reaps the child, so its port and
  // files are free when the test's directory goes.
  ~ProxyProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would end and wait for the same child twice.
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;
  // With WNOHANG, waitpid gives 0 while the child still runs. A child that has just ended gives
  // its pid, and one already reaped gives -1, so both count as not running.
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
  pid_t pid_ = -1;
};

// The configurations README gives, with this test's files and ports.
std::string nginxConfig(const std::filesystem::path& dir, const TestCertificates& certs, int port,
                        int scored) {
  const std::string d = dir.string();
  // Without a daemon or a master process, nginx stays the very process the test spawned, so
  // SIGTERM to that pid ends it. The pid file and temporary paths lie in the test's directory
  // because the default ones may need root. $proxy_add_x_forwarded_for puts the peer's address
  // after whatever the client sent, and $http_host keeps the port in Host, which the same-origin
  // check needs.
  return "daemon off;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d +
         "/nginx-error.log;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n"
         "  client_body_temp_path " +
         d + "/body;\n  proxy_temp_path " + d +
         "/proxy;\n"
         "  fastcgi_temp_path " +
         d + "/f;\n  uwsgi_temp_path " + d + "/u;\n  scgi_temp_path " + d +
         "/s;\n"
         "  server {\n    listen 127.0.0.1:" +
         std::to_string(port) +
         " ssl;\n"
         "    ssl_certificate " +
         certs.serverCert.string() +
         ";\n"
         "    ssl_certificate_key " +
         certs.serverKey.string() +
         ";\n"
         "    location / {\n      proxy_pass http://127.0.0.1:" +
         std::to_string(scored) +
         ";\n"
         "      proxy_set_header Host $http_host;\n"
         "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n    }\n  }\n}\n";
}

// Unlike nginx, forwardfor leaves the client's lines alone and adds an X-Forwarded-For line of its
// own after them. The server must therefore find the last address across several header lines as
// well as within one.
std::string haproxyConfig(const std::filesystem::path& dir, int port, int scored) {
  return "defaults\n  mode http\n  timeout connect 5s\n  timeout client 30s\n  timeout server 30s\n"
         "frontend scores\n  bind 127.0.0.1:" +
         std::to_string(port) + " ssl crt " + (dir / "haproxy.pem").string() +
         "\n  option forwardfor\n  default_backend scored\n"
         "backend scored\n  server one 127.0.0.1:" +
         std::to_string(scored) + "\n";
}

// One proxy as a test parameter. The start function only prepares files and gives the arguments;
// startProxy spawns the process and waits for it.
struct Proxy {
  const char* name;
  // Writes its configuration into `dir`; its command line.
  std::function<std::vector<std::string>(const std::filesystem::path& dir, const TestCertificates& certs,
                                         int port, int scored)>
      start;
};

// Test names and failures name the proxy.
void PrintTo(const Proxy& proxy, std::ostream* out) { *out << proxy.name; }

class BehindProxy : public ::testing::TestWithParam<Proxy> {
protected:
  // SIGPIPE is ignored because a write to a connection the other end has closed would otherwise
  // kill the whole test process.
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
    certDir_ = std::make_unique<TempDir>();
    certs_ = makeTestCertificates(certDir_->path());
    // HAProxy's crt option takes the certificate and its key from one file, so the two are joined
    // here.
    writeFile(certDir_->path() / "haproxy.pem", readFile(certs_.serverCert) + readFile(certs_.serverKey));
  }
  static void TearDownTestSuite() { certDir_.reset(); }

  // The proxy of this case in front of the server at `scored`, taking connections on `port`.
  std::unique_ptr<ProxyProcess> startProxy(int scored, int port) {
    // haproxyConfig names the file in the test's own directory, so the copy has to be there before
    // the proxy starts.
    std::filesystem::copy_file(certDir_->path() / "haproxy.pem", dir_.path() / "haproxy.pem");
    auto proxy = std::make_unique<ProxyProcess>(GetParam().start(dir_.path(), certs_, port, scored),
                                                dir_.path() / "proxy.txt");
    // A proxy that exits, for instance over a bad configuration, ends the wait at once; the
    // deadline is for one that runs but does not listen.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!accepts(port) && proxy->running() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An ASSERT cannot be used in a function that returns a value, so this records the failure and
    // callers stop on HasFailure().
    EXPECT_TRUE(accepts(port)) << readFile(dir_.path() / "proxy.txt")
                               << readFile(dir_.path() / "nginx-error.log");
    return proxy;
  }

  TempDir dir_;
  static inline std::unique_ptr<TempDir> certDir_;
  static inline TestCertificates certs_;
};

const Proxy kProxies[] = {
    {"nginx",
     [](const std::filesystem::path& dir, const TestCertificates& certs, int port, int scored) {
       writeFile(dir / "nginx.conf", nginxConfig(dir, certs, port, scored));
       // The -e option names the error log before the configuration is read; otherwise nginx would
       // first try its built-in path.
       return std::vector<std::string>{"nginx",
                                       "-p",
                                       dir.string(),
                                       "-e",
                                       (dir / "nginx-error.log").string(),
                                       "-c",
                                       (dir / "nginx.conf").string()};
     }},
    {"HAProxy",
     [](const std::filesystem::path& dir, const TestCertificates&, int port, int scored) {
       writeFile(dir / "haproxy.cfg", haproxyConfig(dir, port, scored));
       // The -db option keeps HAProxy in the foreground, so the spawned pid is the one to signal.
       return std::vector<std::string>{"haproxy", "-db", "-f", (dir / "haproxy.cfg").string()};
     }},
};

TEST_P(BehindProxy, ForgedForwardedAddressesChangeNothing) {
  const auto log = dir_.path() / "server.txt";
  // Both limits are 2, so the third submission or wrong key from one address is already refused.
  auto scored = startScored({"--http", "--listen", "127.0.0.1:0", "--db", (dir_.path() / "s.db").string(),
                             "--rate", "2", "--key-rate", "2"},
                            log);
  ASSERT_TRUE(scored);
  const int port = freePort();
  const auto proxy = startProxy(scored->port, port);
  ASSERT_FALSE(HasFailure());

  // The last value is the address the client connects from, and so the one the proxy sees.
  const ClientTarget player{port, certs_.caFile, "127.0.0.1", 30, "127.7.0.1"};
  const auto post = [&](const ClientTarget& from, std::int32_t score, const HeaderLines& headers,
                        const std::string& key = kDefaultApiKey) {
    const auto reply = httpPost(from, kSubmitPath, gameForm(score, "Kari", key), kFormContentType, headers);
    // A missing reply becomes 0, which matches no expected status.
    return reply ? reply->status : 0;
  };
  // The rows run in order and use up one player's limit: the first two take both places, and the
  // other five get 429 although each claims a new address.
  const struct {
    const char* name;
    HeaderLines headers;
    int status;
  } forged[] = {
      {"no header", {}, 200},
      {"an address of its own", {{"X-Forwarded-For", "198.51.100.1"}}, 200},
      {"past the limit, whatever it claims", {{"X-Forwarded-For", "198.51.100.2"}}, 429},
      {"a list", {{"X-Forwarded-For", "198.51.100.3, 198.51.100.4"}}, 429},
      {"two lines", {{"X-Forwarded-For", "198.51.100.5"}, {"X-Forwarded-For", "198.51.100.6"}}, 429},
      {"IPv6", {{"X-Forwarded-For", "2001:db8::1"}}, 429},
      {"not an address", {{"X-Forwarded-For", "unknown"}}, 429},
  };
  std::int32_t score = 0;
  for (const auto& c : forged) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(post(player, ++score, c.headers), c.status);
  }
  // Another player behind the same proxy has limits of its own.
  const ClientTarget other{port, certs_.caFile, "127.0.0.1", 30, "127.7.0.2"};
  // This player claims the address of the one who is already at the limit. A server that believed
  // the claim would answer 429.
  EXPECT_EQ(post(other, ++score, {{"X-Forwarded-For", "127.7.0.1"}}), 200);
  EXPECT_EQ(post(other, ++score, {{"Origin", "https://elsewhere.example"}}), 403);
  // The refused cross-site post took no place: this is the second accepted one under a limit of 2.
  EXPECT_EQ(post(other, ++score, {{"Origin", "https://127.0.0.1:" + std::to_string(port)}}), 200);
  // Wrong keys too are counted by the address the proxy saw.
  const ClientTarget guesser{port, certs_.caFile, "127.0.0.1", 30, "127.7.0.3"};
  // Each guess has another key and another claimed address, yet the third meets the limit of 2.
  EXPECT_EQ(post(guesser, 1, {{"X-Forwarded-For", "198.51.100.7"}}, "GUESS0000001"), 401);
  EXPECT_EQ(post(guesser, 1, {{"X-Forwarded-For", "198.51.100.8"}}, "GUESS0000002"), 401);
  EXPECT_EQ(post(guesser, 1, {{"X-Forwarded-For", "198.51.100.9"}}, "GUESS0000003"), 429);

  EXPECT_EQ(stopScored(*scored, SIGTERM), 0);
  const std::string text = readFile(log);
  EXPECT_EQ(text.find("198.51.100."), std::string::npos) << text;
  EXPECT_EQ(text.find("2001:db8"), std::string::npos) << text;
  const std::regex line(R"( 127\.7\.0\.1 POST /highscores\.php (200|429) )");
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()), 7)
      << text;
}

// The operator's routes answer a client on the server's own machine, never one that a proxy on
// that machine passes on: through the proxy they are not there (404), beside it they are.
TEST_P(BehindProxy, TheOperatorsRoutesAreNotServedThroughTheProxy) {
  const auto log = dir_.path() / "server.txt";
  auto scored =
      startScored({"--http", "--listen", "127.0.0.1:0", "--db", (dir_.path() / "s.db").string()}, log);
  ASSERT_TRUE(scored);
  const int port = freePort();
  const auto proxy = startProxy(scored->port, port);
  ASSERT_FALSE(HasFailure());
  const ClientTarget throughProxy{port, certs_.caFile, "127.0.0.1", 30, ""};
  // Each path is asked for both ways on the same running server, so a 404 through the proxy cannot
  // come from a route that is missing altogether.
  for (const char* path : {"/healthz", "/readyz", "/metrics"}) {
    SCOPED_TRACE(path);
    const auto proxied = httpGet(throughProxy, path);
    ASSERT_TRUE(proxied);
    EXPECT_EQ(proxied->status, 404);
    const auto direct = httpGet(localTarget(scored->port), path);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->status, 200);
  }
  const auto page = httpGet(throughProxy, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200); // the proxy itself works
  EXPECT_EQ(stopScored(*scored, SIGTERM), 0);
}

// The proxy's name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Debian, BehindProxy, ::testing::ValuesIn(kProxies),
                         [](const ::testing::TestParamInfo<Proxy>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

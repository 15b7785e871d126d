// The real frostlyn-scored over TLS against clients that mean it harm, all on 127.0.0.0/8:
// ranges, floods of headers, a crowd of slow and silent connections from many addresses,
// slow bodies, a flood of wrong keys, and SIGTERM in the middle of it. Each one costs the
// server a connection slot and a bounded buffer, ordinary players are still answered, and
// the slow ones are closed by the server's own time-outs.

#include "http_client.hpp"
#include "raw_connection.hpp"
#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server_fixture.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

// ThreadSanitizer runs the server some ten times slower and keeps shadow memory of its own.
#ifdef FROSTLYN_TSAN_BUILD
constexpr int kSlowdown = 4;
constexpr bool kPeakIsTheServers = false;
#else
constexpr int kSlowdown = 1;
constexpr bool kPeakIsTheServers = true;
#endif

// The server's time-outs here: short enough for a test, far enough apart that each
// connection can be closed by one path only.
constexpr int kIdleSeconds = 3;
constexpr int kRequestSeconds = 20 * kSlowdown;
// How often the slow clients send their next byte: never idle for kIdleSeconds.
constexpr auto kTrickle = std::chrono::milliseconds(500);
// The test's own bound on any wait for the server; far past every time-out above.
constexpr auto kPatience = std::chrono::seconds(120 * kSlowdown);
constexpr long kMaxPeakKb = 100 * 1024;

const std::string kPostHead =
    "POST /highscores.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "s + kFormContentType + "\r\n";

// AddressSanitizer holds freed memory back for a while (256 MB by default) to catch uses after
// free; the server started here gets a small quarantine, so that its peak is its own.
void keepFreedMemoryLow() {
  const char* given = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(given == nullptr ? "" : given) + ":quarantine_size_mb=4";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

class HostileClients : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ::signal(SIGPIPE, SIG_IGN);
    certDir_ = std::make_unique<TempDir>();
    certs_ = makeTestCertificates(certDir_->path());
  }
  static void TearDownTestSuite() { certDir_.reset(); }

  void start(const std::vector<std::string>& extra = {}) {
    keepFreedMemoryLow();
    std::vector<std::string> args{"--listen",
                                  "127.0.0.1:0",
                                  "--db",
                                  (dir_.path() / "s.db").string(),
                                  "--cert",
                                  certs_.serverCert.string(),
                                  "--key",
                                  certs_.serverKey.string(),
                                  "--idle-timeout",
                                  std::to_string(kIdleSeconds),
                                  "--request-timeout",
                                  std::to_string(kRequestSeconds)};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = startScored(args, log());
    ASSERT_TRUE(process_);
  }
  void TearDown() override {
    if (process_ && process_->pid > 0) {
      stopScored(*process_, SIGKILL);
    }
  }

  std::filesystem::path log() const { return dir_.path() / "server.txt"; }
  ClientTarget tls(const std::string& source) const {
    return {process_->port, certs_.caFile, "127.0.0.1", 30, source};
  }
  RawConnection openTls(const std::string& source) {
    RawConnection connection = connectFrom(source, process_->port);
    EXPECT_TRUE(connection.socket >= 0 && startTls(connection, context_.get())) << source;
    return connection;
  }
  long peakKb() const {
    std::ifstream status("/proc/" + std::to_string(process_->pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) {
        return std::stol(line.substr(6));
      }
    }
    return -1;
  }
  // Access-log lines of connections the server cut for a request not in on time.
  long cutLines() const {
    const std::string text = readFile(log());
    const std::regex cut(R"( 127\.\d+\.\d+\.\d+ - - 408 -\n)");
    return std::distance(std::sregex_iterator(text.begin(), text.end(), cut), std::sregex_iterator());
  }
  int storedGames() {
    const auto top = httpGet(tls("127.9.0.1"), "/api/top?limit=1");
    int total = -1;
    if (top) {
      std::sscanf(top->body.c_str(), R"({"ok":true,"totalt":%d)", &total);
    }
    return total;
  }

  TempDir dir_;
  std::optional<ScoredProcess> process_;
  TlsContext context_ = makeClientContext();
  static inline std::unique_ptr<TempDir> certDir_;
  static inline TestCertificates certs_;
};

int statusOf(const std::string& reply) {
  return reply.starts_with("HTTP/1.1 ") && reply.size() >= 12 ? std::stoi(reply.substr(9, 3)) : 0;
}

// Slow clients send their next byte every kTrickle; everything else waits on them.
struct Crowd {
  std::vector<RawConnection> slow;   // a request head, or a body, a byte at a time
  std::vector<RawConnection> silent; // TCP only: not even a TLS handshake
  Clock::time_point lastTrickle = Clock::now();
};

void trickle(Crowd& crowd, bool force = false) {
  if (!force && Clock::now() - crowd.lastTrickle < kTrickle) {
    return;
  }
  crowd.lastTrickle = Clock::now();
  for (RawConnection& connection : crowd.slow) {
    if (connection.socket >= 0 && !closedByServer(connection)) {
      sendBytes(connection, "a");
    }
  }
}

std::size_t closedCount(const std::vector<RawConnection>& connections) {
  return std::count_if(connections.begin(), connections.end(),
                       [](const RawConnection& c) { return c.socket < 0 || closedByServer(c); });
}

// Until the server has closed every connection of the crowd, or the test's patience ends.
bool waitUntilAllClosed(Crowd& crowd) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    trickle(crowd);
    if (closedCount(crowd.slow) == crowd.slow.size() && closedCount(crowd.silent) == crowd.silent.size()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void closeAll(Crowd& crowd) {
  for (auto* group : {&crowd.slow, &crowd.silent}) {
    for (RawConnection& connection : *group) {
      closeConnection(connection);
    }
  }
}

// --- The table: one server takes every case in turn

TEST_F(HostileClients, EveryCaseCostsABoundedSlotAndOrdinaryPlayersAreAnswered) {
  start();
  const ClientTarget player = tls("127.8.0.1");
  ASSERT_EQ(httpPost(player, kSubmitPath, gameForm(500, "Kari"), kFormContentType)->status, 200);
  int games = 1;
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"a range of many parts gets the whole reply once",
       [&] {
         const auto whole = httpGet(player, "/");
         std::string parts = "bytes=0-0";
         for (int i = 1; i < 1000; ++i) {
           parts += ",0-0";
         }
         const auto ranged = sendRequest(player, {"GET", "/", {{"Range", parts}}, ""});
         ASSERT_TRUE(whole && ranged);
         EXPECT_EQ(ranged->status, 200);
         EXPECT_EQ(ranged->body, whole->body);
         EXPECT_FALSE(ranged->header("Content-Range"));
       }},
      {"a flood of header lines is refused",
       [&] {
         RawConnection connection = openTls("127.2.0.1");
         std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
         for (int i = 0; i < 3000; ++i) {
           head += "X-Fyll: a\r\n";
         }
         sendBytes(connection, head + "\r\n");
         EXPECT_EQ(statusOf(readToEnd(connection)), 431);
         closeConnection(connection);
       }},
      {"a header of 100 MB is cut off long before its end",
       [&] {
         RawConnection connection = openTls("127.2.0.2");
         std::size_t sent = 0;
         const std::string block(64 * 1024, 'a');
         bool open = sendBytes(connection, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fyll: ");
         for (; open && sent < 100u * 1000 * 1000; sent += block.size()) {
           open = sendBytes(connection, block);
         }
         EXPECT_FALSE(open) << "the server read all of it";
         EXPECT_LT(sent, 100u * 1000 * 1000);
         closeConnection(connection);
       }},
      {"wrong keys are limited per address, then every submission of it waits",
       [&] {
         const ClientTarget guesser = tls("127.2.0.3");
         for (int i = 0; i < kDefaultWrongKeysPerMinute; ++i) {
           const std::string key = "GUESS" + std::to_string(1000000 + i);
           EXPECT_EQ(httpPost(guesser, kSubmitPath, gameForm(1, "x", key), kFormContentType)->status, 401);
         }
         const auto refused =
             httpPost(guesser, kSubmitPath, gameForm(1, "x", "GUESS0000000"), kFormContentType);
         ASSERT_TRUE(refused);
         EXPECT_EQ(refused->status, 429);
         EXPECT_EQ(refused->header("Retry-After"), "60");
         EXPECT_EQ(httpPost(guesser, kSubmitPath, gameForm(1, "x"), kFormContentType)->status, 429);
         EXPECT_EQ(httpPost(tls("127.2.0.4"), kSubmitPath, gameForm(1, "x"), kFormContentType)->status, 200);
         ++games;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    // The server is still there for a player after each case.
    const auto top = httpGet(player, "/api/top");
    ASSERT_TRUE(top) << readFile(log());
    EXPECT_EQ(top->status, 200);
  }

  // The crowd: slow heads and slow bodies over TLS, silent sockets, from many addresses.
  Crowd crowd;
  for (int i = 0; i < 300; ++i) {
    crowd.slow.push_back(openTls(loopbackSource(i / 10)));
    sendBytes(crowd.slow.back(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fyll: ");
    trickle(crowd);
  }
  for (int i = 0; i < 10; ++i) {
    crowd.slow.push_back(openTls("127.5.0." + std::to_string(i + 1)));
    sendBytes(crowd.slow.back(),
              kPostHead + "Content-Length: 300\r\n\r\n" + gameForm(1, "treg").substr(0, 10));
    trickle(crowd);
  }
  for (int i = 0; i < 300; ++i) {
    crowd.silent.push_back(connectFrom(loopbackSource(100 + i / 10), process_->port));
  }
  trickle(crowd, true);
  const std::size_t openBefore = crowd.slow.size() - closedCount(crowd.slow);
  const auto answered = httpPost(player, kSubmitPath, gameForm(700, "Ola"), kFormContentType);
  const std::size_t openAfter = crowd.slow.size() - closedCount(crowd.slow);
  ASSERT_TRUE(answered) << "an ordinary player was not answered";
  EXPECT_EQ(answered->body, R"({"ok":true,"plass":1,"totalt":3,"verifisert":false})");
  ++games;
  // The player was answered while the crowd held its connections.
  EXPECT_EQ(openBefore, crowd.slow.size());
  EXPECT_EQ(openAfter, crowd.slow.size());
  EXPECT_EQ(closedCount(crowd.silent), 0u);

  EXPECT_TRUE(waitUntilAllClosed(crowd))
      << closedCount(crowd.slow) << " slow and " << closedCount(crowd.silent) << " silent connections closed";
  // Every slow one by its request's deadline; the silent ones by the idle time-out, before theirs.
  EXPECT_EQ(cutLines(), static_cast<long>(crowd.slow.size()));
  closeAll(crowd);
  EXPECT_EQ(storedGames(), games);
  const long peak = peakKb();
  EXPECT_GT(peak, 0);
  if (kPeakIsTheServers) {
    EXPECT_LT(peak, kMaxPeakKb) << "peak memory of the server, kB";
  }
  std::printf("server's peak memory over the table: %ld kB\n", peak);
}

// SIGTERM with a crowd holding connections: the server ends by its own stop deadline
// (5 s by default), cleanly, and the waiting crowd does not hold it up. Its time-outs here are
// ten minutes, so that nothing but the stop can close the crowd's connections within the
// test's patience.
TEST_F(HostileClients, TermEndsTheServerCleanlyUnderTheCrowd) {
  start({"--idle-timeout", "600", "--request-timeout", "600"});
  Crowd crowd;
  for (int i = 0; i < 100; ++i) {
    crowd.slow.push_back(openTls(loopbackSource(i / 10)));
    sendBytes(crowd.slow.back(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Fyll: ");
    trickle(crowd);
  }
  for (int i = 0; i < 5; ++i) {
    crowd.slow.push_back(openTls("127.5.0." + std::to_string(i + 1)));
    sendBytes(crowd.slow.back(), kPostHead + "Content-Length: 300\r\n\r\napi_key=");
  }
  for (int i = 0; i < 100; ++i) {
    crowd.silent.push_back(connectFrom(loopbackSource(100 + i / 10), process_->port));
  }
  trickle(crowd, true);
  ASSERT_EQ(closedCount(crowd.slow) + closedCount(crowd.silent), 0u);
  EXPECT_EQ(stopScored(*process_, SIGTERM, std::chrono::seconds(kPatience).count()), 0);
  const std::string text = readFile(log());
  EXPECT_NE(text.find("stopping on SIGTERM"), std::string::npos) << text;
  EXPECT_NE(text.find("frostlyn-scored: stopped"), std::string::npos) << text;
  EXPECT_EQ(closedCount(crowd.slow), crowd.slow.size());
  closeAll(crowd);
}

// Only TLS 1.2 and 1.3 with AEAD ciphers: a client that offers nothing else gets no handshake.
TEST_F(HostileClients, OldTlsAndNonAeadCiphersAreRefused) {
  start();
  const struct {
    const char* name;
    int version;         // the only protocol version the client offers
    const char* ciphers; // TLS 1.2 and below; nullptr for the library's own list
    bool handshake;
  } cases[] = {
      {"TLS 1.0", TLS1_VERSION, nullptr, false},
      {"TLS 1.1", TLS1_1_VERSION, nullptr, false},
      {"TLS 1.2 with CBC only", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384", false},
      {"TLS 1.2 without forward secrecy", TLS1_2_VERSION, "AES128-GCM-SHA256", false},
      {"TLS 1.2 with AES-GCM", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {"TLS 1.2 with ChaCha20-Poly1305", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
      {"TLS 1.3", TLS1_3_VERSION, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsContext context = makeClientContext();
    // The client itself allows anything; only the server may refuse.
    SSL_CTX_set_security_level(context.get(), 0);
    SSL_CTX_set_min_proto_version(context.get(), c.version);
    SSL_CTX_set_max_proto_version(context.get(), c.version);
    if (c.ciphers != nullptr) {
      ASSERT_EQ(SSL_CTX_set_cipher_list(context.get(), c.ciphers), 1);
    }
    RawConnection connection = connectFrom("127.2.1.1", process_->port);
    ASSERT_GE(connection.socket, 0);
    EXPECT_EQ(startTls(connection, context.get()), c.handshake);
    closeConnection(connection);
  }
}

// One client may hold only so many connections: the next is closed at once, while another
// client is still served.
TEST_F(HostileClients, ConnectionLimitPerClient) {
  start({"--max-per-client", "4", "--idle-timeout", "600", "--request-timeout", "600"});
  // Each held one through its handshake, so that the server has surely taken it.
  std::vector<RawConnection> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(openTls("127.6.0.1"));
  }
  RawConnection fifth = connectFrom("127.6.0.1", process_->port);
  const auto deadline = Clock::now() + kPatience;
  while (!closedByServer(fifth) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(closedByServer(fifth)) << "a fifth connection from one client";
  const auto other = httpGet(tls("127.6.0.2"), "/api/top");
  EXPECT_TRUE(other && other->status == 200) << "another client, within its limit";
  for (const RawConnection& connection : held) {
    EXPECT_FALSE(closedByServer(connection)) << "a connection within the limit";
  }
  held.push_back(fifth);
  for (RawConnection& connection : held) {
    closeConnection(connection);
  }
}

// All clients together may hold only so many: the next connection waits in the kernel's
// queue, unread, until a slot is free. (Plain HTTP, so that a request can be sent at once.)
TEST_F(HostileClients, ConnectionLimitInAll) {
  process_ = startScored({"--http", "--listen", "127.0.0.1:0", "--db", (dir_.path() / "s.db").string(),
                          "--max-connections", "10", "--idle-timeout", "600", "--request-timeout", "600"},
                         log());
  ASSERT_TRUE(process_);
  std::vector<RawConnection> held;
  for (int i = 0; i < 10; ++i) {
    held.push_back(connectFrom("127.6.1." + std::to_string(i + 1), process_->port));
  }
  RawConnection waiting = connectFrom("127.6.2.1", process_->port);
  ASSERT_TRUE(sendBytes(waiting, "GET /api/top HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  // Given a second to be served, it is not: nothing has come back.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(closedByServer(waiting)) << "served past the limit";
  for (RawConnection& connection : held) {
    EXPECT_FALSE(closedByServer(connection)) << "a connection taken before the limit was reached";
    closeConnection(connection);
  }
  EXPECT_EQ(statusOf(readToEnd(waiting)), 200) << "not served once the slots were free";
  closeConnection(waiting);
}

// --- Uploads held at once

// Whether the server has sent something (or closed) within `wait`.
bool answeredWithin(const RawConnection& connection, std::chrono::milliseconds wait) {
  pollfd watched{connection.socket, POLLIN | POLLRDHUP, 0};
  return ::poll(&watched, 1, static_cast<int>(wait.count())) == 1;
}

long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

// The bound on upload bodies held at once, here 8 MiB, and uploads of 1 MiB.
constexpr int kUploadMemoryMiB = 8;
constexpr std::size_t kUploadBytes = std::size_t{1} << 20;
// What a refusal may take to come; a connection not answered by then is being read.
constexpr auto kRefusalWait = std::chrono::milliseconds(400 * kSlowdown);

// Clients that each declare an upload and send all but its last bytes, then trickle: the
// ones the bound has room for are read (and held), the others are answered at once.
struct Uploaders {
  Crowd held;
  std::vector<std::string> refused; // the replies
};

Uploaders declareUploads(int port, int count, int firstSource, SSL_CTX* tls = nullptr) {
  Uploaders uploaders;
  const std::string head = kPostHead + "Content-Length: " + std::to_string(kUploadBytes) + "\r\n\r\n";
  // Today's form, then filler in a field of its own: far from its end, it is never parsed.
  const std::string body = gameForm(1, "treg") + "&fyll=" + std::string(kUploadBytes - 100, 'a');
  for (int i = 0; i < count; ++i) {
    RawConnection connection = connectFrom(loopbackSource(firstSource + i), port);
    if (tls != nullptr && !startTls(connection, tls)) {
      ADD_FAILURE() << "no TLS handshake";
      closeConnection(connection);
      continue;
    }
    sendBytes(connection, head);
    if (answeredWithin(connection, kRefusalWait)) {
      uploaders.refused.push_back(readToEnd(connection));
      closeConnection(connection);
      continue;
    }
    sendBytes(connection, std::string_view(body).substr(0, kUploadBytes - 50));
    uploaders.held.slow.push_back(connection);
    trickle(uploaders.held);
  }
  return uploaders;
}

// A crowd of large, slow uploads: the server holds no more than the bound of their bodies,
// refuses the rest with 503 before reading them, still answers players, and takes uploads
// again once the crowd's connections end, by the server's idle time-out or by the client.
TEST_F(HostileClients, UploadsHeldAtOnceAreBounded) {
  process_ = startScored({"--http", "--listen", "127.0.0.1:0", "--db", (dir_.path() / "s.db").string(),
                          "--idle-timeout", std::to_string(kIdleSeconds), "--request-timeout", "600",
                          "--max-upload-memory", std::to_string(kUploadMemoryMiB)},
                         log());
  ASSERT_TRUE(process_);
  const ClientTarget player = localTarget(process_->port);
  ASSERT_EQ(httpPost(player, kSubmitPath, gameForm(500, "Kari"), kFormContentType)->status, 200);
  const long before = residentKb(process_->pid);

  Uploaders first = declareUploads(process_->port, 3 * kUploadMemoryMiB, 0);
  trickle(first.held, true);
  EXPECT_EQ(first.held.slow.size(), static_cast<std::size_t>(kUploadMemoryMiB));
  EXPECT_EQ(first.refused.size(), static_cast<std::size_t>(2 * kUploadMemoryMiB));
  for (const std::string& reply : first.refused) {
    EXPECT_EQ(statusOf(reply), 503) << reply.substr(0, 200);
    EXPECT_NE(reply.find("Retry-After: 5\r\n"), std::string::npos) << reply.substr(0, 200);
  }
  const long grown = residentKb(process_->pid) - before;
  std::printf("server's memory with the bound full: %ld kB more\n", grown);
#ifndef __SANITIZE_THREAD__ // its shadow memory grows with every byte the server touches
  EXPECT_LT(grown, (kUploadMemoryMiB + 6) * 1024L) << "kB the crowd's uploads hold";
#endif

  // Players, who send today's small form, are not held up by the bound.
  trickle(first.held, true);
  const auto game = httpPost(player, kSubmitPath, gameForm(700, "Ola"), kFormContentType);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->status, 200) << game->body;
  const auto session = httpPost(
      player, kSessionPath,
      std::string(kFieldApiKey) + "=" + kDefaultApiKey + "&" + kFieldGame + "=" + kGameId, kFormContentType);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->status, 200) << session->body;
  const auto metrics = httpGet(player, "/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_NE(metrics->body.find("frostlyn_scored_rate_limit_refusals_total{limit=\"upload_memory\"} " +
                               std::to_string(2 * kUploadMemoryMiB) + "\n"),
            std::string::npos);

  // The crowd stops sending: the idle time-out ends it, and the bound is whole again.
  const auto deadline = Clock::now() + kPatience;
  while (closedCount(first.held.slow) < first.held.slow.size() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  closeAll(first.held);
  Uploaders second = declareUploads(process_->port, kUploadMemoryMiB, 100);
  EXPECT_EQ(second.held.slow.size(), static_cast<std::size_t>(kUploadMemoryMiB)) << "after the time-outs";

  // These clients go away in the middle of their bodies: the bound is whole again too. (The
  // HTTP library reports such a request's end by the idle time-out at the latest.)
  trickle(second.held, true);
  closeAll(second.held);
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds + 1));
  Uploaders third = declareUploads(process_->port, kUploadMemoryMiB, 200);
  EXPECT_EQ(third.held.slow.size(), static_cast<std::size_t>(kUploadMemoryMiB)) << "after the clients left";
  closeAll(third.held);
}

} // namespace

// A client that goes away in the middle of its upload gives back its share of the bound as
// soon as its connection ends, not at the idle time-out (ten minutes here), over TLS as over
// plain HTTP.
TEST_F(HostileClients, UploadMemoryComesBackWhenTheClientLeaves) {
  constexpr int kBoundMiB = 4; // the smallest bound: four uploads of 1 MiB fill it
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain HTTP");
    std::vector<std::string> args{"--listen",
                                  "127.0.0.1:0",
                                  "--db",
                                  (dir_.path() / (tls ? "t.db" : "p.db")).string(),
                                  "--idle-timeout",
                                  "600",
                                  "--request-timeout",
                                  "600",
                                  "--max-upload-memory",
                                  std::to_string(kBoundMiB)};
    const std::vector<std::string> transport =
        tls ? std::vector<std::string>{"--cert", certs_.serverCert.string(), "--key",
                                       certs_.serverKey.string()}
            : std::vector<std::string>{"--http"};
    args.insert(args.end(), transport.begin(), transport.end());
    process_ = startScored(args, log());
    ASSERT_TRUE(process_);
    SSL_CTX* context = tls ? context_.get() : nullptr;
    Uploaders holders = declareUploads(process_->port, kBoundMiB, 0, context);
    ASSERT_EQ(holders.held.slow.size(), static_cast<std::size_t>(kBoundMiB));
    Uploaders refused = declareUploads(process_->port, 1, 10, context);
    ASSERT_EQ(refused.refused.size(), 1u) << "the bound is full";

    closeAll(holders.held);
    // Far within the time-outs: only the end of the connections can have freed the bound.
    const auto deadline = Clock::now() + std::chrono::seconds(20 * kSlowdown);
    Uploaders next;
    for (int attempt = 0; next.held.slow.empty() && Clock::now() < deadline; ++attempt) {
      next = declareUploads(process_->port, 1, 20 + attempt, context);
      if (next.held.slow.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    EXPECT_EQ(next.held.slow.size(), 1u) << "the leavers' share was still held";
    closeAll(next.held);
    stopScored(*process_, SIGKILL);
    process_.reset();
  }
}

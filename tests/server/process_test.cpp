// The real frostlyn-scored as a process: its command line, its log, a clean stop on
// SIGTERM, and no acknowledged game lost to SIGKILL.

#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/store.hpp"
#include "server_fixture.hpp"
#include "test_database.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

namespace {

using namespace std::string_literals;

struct Acknowledged {
  std::string name;
  std::int32_t score = 0;
};

TEST(ScoredCommandLine, ExitStatusAndMessages) {
  const TempDir dir;
  const std::string db = (dir.path() / "s.db").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string output; // a part of what it prints
  } cases[] = {
      {"help", {"--help"}, 0, "--api-key-file PATH"},
      {"version", {"--version"}, 0, "frostlyn-scored "s + FROSTLYN_VERSION + "\n"},
      {"unknown option", {"--verbose"}, 2, "unknown option --verbose\nusage: frostlyn-scored"},
      {"plain HTTP on every address", {"--http", "--listen", "0.0.0.0:0"}, 2, "loopback"},
      {"plain HTTP on a LAN address", {"--http", "--listen=192.168.1.10:8080"}, 2, "loopback"},
      {"listen without a port", {"--http", "--listen", "127.0.0.1"}, 2, "--listen wants HOST:PORT"},
      {"rate of zero", {"--http", "--rate", "0"}, 2, "--rate wants"},
      {"option without its value", {"--http", "--db"}, 2, "--db wants a value"},
      {"neither TLS files nor --http", {"--db", db}, 2, "--cert and --key are needed"},
      {"certificate that is not there",
       {"--cert", "/nonexistent.pem", "--key", "/nonexistent.pem", "--db", db, "--listen", "127.0.0.1:0"},
       1,
       "cannot use the certificate"},
      {"key file that is not there",
       {"--http", "--api-key-file", "/nonexistent", "--db", db},
       1,
       "cannot read the API key file"},
      {"database folder that is not there",
       {"--http", "--db", "/nonexistent/s.db"},
       1,
       "cannot open the database"},
      {"PostgreSQL server that is not there",
       {"--http", "--db", "postgresql://frostlyn@127.0.0.1:1/scores"},
       1,
       "cannot open the database scores on 127.0.0.1:1 (PostgreSQL): connection to server at"},
      {"password in the URI",
       {"--http", "--db", "postgresql://frostlyn:hemmelig@127.0.0.1:1/scores"},
       1,
       "cannot open the database scores on 127.0.0.1:1 (PostgreSQL): the connection string holds a password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto output = dir.path() / "out.txt";
    EXPECT_EQ(runScored(c.args, output), c.status);
    EXPECT_NE(readFile(output).find(c.output), std::string::npos) << readFile(output);
    EXPECT_EQ(readFile(output).find("hemmelig"), std::string::npos) << readFile(output);
  }
}

// One line per request, and the key nowhere: not from the file, not from a request.
TEST(ScoredLog, OneLinePerRequestWithoutKeyOrBody) {
  const TempDir dir;
  const std::string key = "HEMMELIG4242";
  std::ofstream(dir.path() / "key.txt") << key << "\n";
  const auto output = dir.path() / "out.txt";
  auto process = startScored({"--http", "--listen", "127.0.0.1:0", "--db", (dir.path() / "s.db").string(),
                              "--api-key-file", (dir.path() / "key.txt").string()},
                             output);
  ASSERT_TRUE(process);
  const ClientTarget server = localTarget(process->port);
  EXPECT_EQ(httpPost(server, kSubmitPath, gameForm(10, "Kari", key), kFormContentType)->status, 200);
  EXPECT_EQ(httpPost(server, kSubmitPath, gameForm(10, "Kari", kDefaultApiKey), kFormContentType)->status,
            401);
  EXPECT_EQ(httpGet(server, "/api/top?limit=5&api_key=" + key)->status, 200);
  EXPECT_EQ(stopScored(*process, SIGTERM), 0);

  const std::string log = readFile(output);
  EXPECT_EQ(log.find(key), std::string::npos) << log;
  EXPECT_EQ(log.find("Kari"), std::string::npos) << log;
  EXPECT_EQ(log.find("built-in"), std::string::npos) << log;
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 (POST|GET) (/highscores\.php|/api/top) )"
      R"((200|401) \d+\.\dms\n)");
  const auto lines =
      std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator());
  EXPECT_EQ(lines, 3) << log;
}

TEST(ScoredLog, BuiltInKeyIsAnnouncedOnceAndNeverShown) {
  const TempDir dir;
  const auto output = dir.path() / "out.txt";
  auto process =
      startScored({"--http", "--listen", "127.0.0.1:0", "--db", (dir.path() / "s.db").string()}, output);
  ASSERT_TRUE(process);
  EXPECT_EQ(httpPost(localTarget(process->port), kSubmitPath, gameForm(10, "Kari"), kFormContentType)->status,
            200);
  EXPECT_EQ(stopScored(*process, SIGTERM), 0);
  const std::string log = readFile(output);
  EXPECT_EQ(log.find(kDefaultApiKey), std::string::npos);
  const auto first = log.find("built-in API key");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("built-in API key", first + 1), std::string::npos);
}

// --- Submitting over TLS from many clients at once

// On both back-ends: what the process promises does not depend on the storage.
class ScoredOverTls : public ::testing::TestWithParam<BackEnd> {
protected:
  static void SetUpTestSuite() {
    // A client writing to a server just killed must see an error, not end the tests.
    ::signal(SIGPIPE, SIG_IGN);
    certDir_ = std::make_unique<TempDir>();
    certs_ = makeTestCertificates(certDir_->path());
  }
  static void TearDownTestSuite() { certDir_.reset(); }

  std::optional<ScoredProcess> start() {
    return startScored({"--listen", "127.0.0.1:0", "--db", database_.location(), "--cert",
                        certs_.serverCert.string(), "--key", certs_.serverKey.string(), "--rate", "1000000"},
                       dir_.path() / ("out" + std::to_string(++starts_) + ".txt"));
  }

  // One submission on a fresh verified TLS connection, as the game makes it; true when accepted.
  static bool submit(int port, std::int32_t score, const std::string& name) {
    const auto result = httpPost({port, certs_.caFile, "127.0.0.1", 15, ""}, kSubmitPath,
                                 gameForm(score, name), kFormContentType);
    return result && result->status == 200 && result->body.find(kSuccessMarker) != std::string::npos;
  }

  // Clients submitting distinct games until `stop`; what was acknowledged.
  std::vector<Acknowledged> submitUntil(int port, const std::atomic<bool>& stop,
                                        std::atomic<int>& acknowledged) {
    std::mutex mutex;
    std::vector<Acknowledged> all;
    std::vector<std::thread> clients;
    for (int t = 0; t < 6; ++t) {
      clients.emplace_back([&, t] {
        for (int n = 0; !stop.load(); ++n) {
          const std::string name = "spiller " + std::to_string(t) + "-" + std::to_string(n);
          if (submit(port, n, name)) {
            const std::lock_guard lock(mutex);
            all.push_back({name, n});
            ++acknowledged;
          }
        }
      });
    }
    for (std::thread& client : clients) {
      client.join();
    }
    return all;
  }

  void expectAllStored(const std::vector<Acknowledged>& games, std::int64_t expectedTotal) {
    std::string error;
    std::optional<Store> store = openStore(database_.location(), error);
    ASSERT_TRUE(store) << error;
    std::size_t missing = 0;
    for (const Acknowledged& game : games) {
      missing += countStored(*store, game.name, game.score) == 1 ? 0 : 1;
    }
    EXPECT_EQ(missing, 0u) << "of " << games.size() << " acknowledged games";
    EXPECT_EQ(countGames(*store), expectedTotal);
    closeStore(*store);
  }

  struct Stopped {
    std::vector<Acknowledged> games; // acknowledged before the server stopped
    int status;
    bool busy; // at least the asked-for number of games were acknowledged first
  };

  // Clients submit distinct games; once `busyAt` are acknowledged, `signal` stops the server.
  Stopped stopUnderLoad(ScoredProcess& process, int busyAt, int signal) {
    std::atomic<bool> stop{false};
    std::atomic<int> acknowledged{0};
    std::vector<Acknowledged> games;
    std::thread clients([&] { games = submitUntil(process.port, stop, acknowledged); });
    const bool busy = waitFor(acknowledged, busyAt);
    const int status = stopScored(process, signal);
    stop = true;
    clients.join();
    return {std::move(games), status, busy};
  }

  static bool waitFor(const std::atomic<int>& count, int atLeast) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (count.load() < atLeast && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return count.load() >= atLeast;
  }

  TempDir dir_;
  TestDatabase database_{GetParam()};
  int starts_ = 0;
  static inline std::unique_ptr<TempDir> certDir_;
  static inline TestCertificates certs_;
};

// SIGKILL in the middle of concurrent submissions: after a restart on the same
// database every game that got its success reply is there.
TEST_P(ScoredOverTls, KillLosesNoAcknowledgedGame) {
  auto process = start();
  ASSERT_TRUE(process);
  Stopped stopped = stopUnderLoad(*process, 60, SIGKILL);
  EXPECT_EQ(stopped.status, 128 + SIGKILL);
  ASSERT_TRUE(stopped.busy);
  std::vector<Acknowledged>& games = stopped.games;

  auto restarted = start();
  ASSERT_TRUE(restarted) << "no restart on the killed server's database";
  EXPECT_TRUE(submit(restarted->port, 1, "etter omstart"));
  EXPECT_EQ(stopScored(*restarted, SIGTERM), 0);
  games.push_back({"etter omstart", 1});
  std::string error;
  std::optional<Store> store = openStore(database_.location(), error);
  ASSERT_TRUE(store) << error;
  const std::int64_t stored = countGames(*store).value_or(-1);
  closeStore(*store);
  // A game may be stored whose reply the kill cut off, never the other way round.
  EXPECT_GE(stored, static_cast<std::int64_t>(games.size()));
  expectAllStored(games, stored);
}

// SIGTERM stops taking connections, answers those it has, closes the database, exits 0.
TEST_P(ScoredOverTls, TermFinishesWhatIsInFlightAndRestartKeepsIt) {
  auto process = start();
  ASSERT_TRUE(process);
  const Stopped stopped = stopUnderLoad(*process, 30, SIGTERM);
  ASSERT_TRUE(stopped.busy);
  EXPECT_EQ(stopped.status, 0);
  const std::vector<Acknowledged>& games = stopped.games;
  const std::string log = readFile(dir_.path() / "out1.txt");
  EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos);
  EXPECT_NE(log.find("frostlyn-scored: stopped"), std::string::npos);
  // No game stored without its reply: what was in flight was answered.
  expectAllStored(games, static_cast<std::int64_t>(games.size()));

  auto restarted = start();
  ASSERT_TRUE(restarted);
  const auto top = httpGet({restarted->port, certs_.caFile, "127.0.0.1", 20, ""}, "/api/top?limit=1");
  ASSERT_TRUE(top);
  EXPECT_NE(top->body.find("\"totalt\":" + std::to_string(games.size()) + ","), std::string::npos)
      << top->body;
  EXPECT_EQ(stopScored(*restarted, SIGINT), 0);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, ScoredOverTls, ::testing::ValuesIn(kBackEnds), backEndName);

} // namespace

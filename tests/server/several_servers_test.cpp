// Several frostlyn-scored processes on one PostgreSQL database, as behind a load
// balancer: concurrent submissions to both lose nothing and get the places a single
// server would have given, and a database restart costs only the requests made
// while it was down.

#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/pg.hpp"
#include "server/replies.hpp"
#include "server/store.hpp"
#include "server_fixture.hpp"
#include "test_database.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using GameKey = std::pair<std::string, std::int32_t>; // name and score

constexpr int kServers = 2;
constexpr const char* kPlayers[] = {"Kari", "Ola", "Per", "Liv", "\xC3\x85se"};
constexpr int kPlayerCount = 5;

// One submission as its client saw it.
struct Sent {
  std::string name;
  std::int32_t score = 0;
  int server = 0;
  int status = 0; // 0 when no reply came
  Standing standing;
  Clock::time_point start;
  Clock::duration took{};
};

Sent submitTo(int server, int port, const std::string& name, std::int32_t score) {
  Sent sent{name, score, server, 0, {}, Clock::now(), {}};
  const auto result =
      httpPost({port, {}, "127.0.0.1", 25, ""}, kSubmitPath, gameForm(score, name), kFormContentType);
  sent.took = Clock::now() - sent.start;
  if (result) {
    sent.status = result->status;
    std::sscanf(result->body.c_str(), R"({"ok":true,"plass":%d,"totalt":%d,"verifisert":false})",
                &sent.standing.place, &sent.standing.total);
    EXPECT_TRUE(result->status == 200 || result->body == refusalJson("storage failed")) << result->body;
  }
  return sent;
}

std::int32_t placeAmong(const std::map<std::string, std::int32_t>& best, std::int32_t score) {
  return static_cast<std::int32_t>(
      1 + std::count_if(best.begin(), best.end(), [&](const auto& player) { return player.second > score; }));
}

// Every game in the order the database committed them. Writers of all servers take
// turns on one lock and number their games under it, so this is the serial order.
std::vector<GameKey> gamesInCommitOrder(const std::string& uri) {
  std::string error;
  const PgConnection connection = pgConnect(uri, error);
  const PgResult result =
      connection ? pgExec(connection.get(), "SELECT name, score FROM games ORDER BY id") : nullptr;
  EXPECT_TRUE(pgOk(result.get())) << error;
  std::vector<GameKey> games;
  for (int row = 0; result && row < PQntuples(result.get()); ++row) {
    games.emplace_back(*pgText(result.get(), row, 0), *pgInteger(result.get(), row, 1));
  }
  return games;
}

// What a single server would have answered for each game, replayed in commit order;
// `best` ends with each player's best.
std::map<GameKey, Standing> replayStandings(const std::vector<GameKey>& games,
                                            std::map<std::string, std::int32_t>& best) {
  std::map<GameKey, Standing> standings;
  for (const auto& [name, score] : games) {
    std::int32_t& mine = best.try_emplace(name, score).first->second;
    mine = std::max(mine, score);
    standings[{name, score}] = {placeAmong(best, mine), static_cast<std::int32_t>(best.size())};
  }
  return standings;
}

// Each acknowledged game is stored, as many times as it was acknowledged or more.
void expectAcknowledgedStored(const std::string& location, const std::vector<Sent>& sent) {
  std::string error;
  std::optional<Store> store = openStore(location, error);
  ASSERT_TRUE(store) << error;
  std::map<GameKey, std::int64_t> acknowledged;
  for (const Sent& s : sent) {
    acknowledged[{s.name, s.score}] += s.status == 200 ? 1 : 0;
  }
  for (const auto& [game, times] : acknowledged) {
    SCOPED_TRACE(game.first + " " + std::to_string(game.second));
    EXPECT_GE(countStored(*store, game.first, game.second), times);
  }
  closeStore(*store);
}

bool waitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!done() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Clients submitting to the servers in turn, a few milliseconds apart, until stopped.
class Traffic {
public:
  Traffic(const std::vector<int>& ports, int clients) {
    for (int c = 0; c < clients; ++c) {
      threads_.emplace_back([this, ports, c] {
        for (int n = 0; !stop_.load(); ++n) {
          const int server = (c + n) % kServers;
          record(submitTo(server, ports[server], kPlayers[(c + n) % kPlayerCount], c * 100000 + n));
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    }
  }
  ~Traffic() { stop(); }
  Traffic(const Traffic&) = delete;
  Traffic& operator=(const Traffic&) = delete;

  std::vector<Sent> stop() {
    stop_ = true;
    for (std::thread& thread : threads_) {
      thread.join();
    }
    threads_.clear();
    const std::lock_guard lock(mutex_);
    return sent_;
  }
  int acknowledged() const { return acknowledged_.load(); }
  int refused(int server) const { return refused_[server].load(); }

private:
  void record(Sent sent) {
    (sent.status == 200 ? acknowledged_ : refused_[sent.server]) += 1;
    const std::lock_guard lock(mutex_);
    sent_.push_back(std::move(sent));
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> acknowledged_{0};
  std::atomic<int> refused_[kServers] = {0, 0};
  std::mutex mutex_;
  std::vector<Sent> sent_;
  std::vector<std::thread> threads_;
};

class SeveralServers : public ::testing::Test {
protected:
  void startServers(const std::string& uri) {
    for (int i = 0; i < kServers; ++i) {
      servers_[i] =
          startScored({"--http", "--listen", "127.0.0.1:0", "--db", uri, "--rate", "1000000"}, log(i));
      ASSERT_TRUE(servers_[i]) << readFile(log(i));
    }
  }
  void TearDown() override {
    for (auto& server : servers_) {
      if (server) {
        EXPECT_EQ(stopScored(*server, SIGTERM), 0); // it kept running all along
      }
    }
  }
  std::filesystem::path log(int server) const {
    return dir_.path() / ("server" + std::to_string(server) + ".txt");
  }
  std::vector<int> ports() const { return {servers_[0]->port, servers_[1]->port}; }

  TempDir dir_;
  std::optional<ScoredProcess> servers_[kServers];
};

// 8 clients x 50 games, alternating between the servers; each of the five players' games
// comes from many clients through both servers at once, scores unique and in no order.
std::vector<Sent> submitConcurrently(const std::vector<int>& ports) {
  constexpr int kClients = 8;
  constexpr int kGamesEach = 50;
  std::mutex mutex;
  std::vector<Sent> sent;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int n = 0; n < kGamesEach; ++n) {
        const int k = n * kClients + c;
        const int server = (c + n) % kServers;
        Sent one = submitTo(server, ports[server], kPlayers[(c + 3 * n) % kPlayerCount], k * 7919 % 100003);
        const std::lock_guard lock(mutex);
        sent.push_back(std::move(one));
      }
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  return sent;
}

TEST_F(SeveralServers, ConcurrentSubmissionsLoseNothingAndGetSerialPlaces) {
  const TestDatabase database(BackEnd::Postgres);
  startServers(database.location());
  const std::vector<Sent> sent = submitConcurrently(ports());
  ASSERT_TRUE(std::all_of(sent.begin(), sent.end(), [](const Sent& s) { return s.status == 200; }));

  const std::vector<GameKey> games = gamesInCommitOrder(database.location());
  ASSERT_EQ(games.size(), sent.size()); // each game stored once
  std::map<std::string, std::int32_t> best;
  const std::map<GameKey, Standing> expected = replayStandings(games, best);
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.name + " " + std::to_string(s.score) + " via server " + std::to_string(s.server));
    const auto found = expected.find({s.name, s.score});
    ASSERT_NE(found, expected.end());
    EXPECT_EQ(s.standing.place, found->second.place);
    EXPECT_EQ(s.standing.total, found->second.total);
  }
  // The leaderboard agrees with the games: every player's best kept.
  const auto top = httpGet(localTarget(ports()[1]), "/api/top?limit=10");
  ASSERT_TRUE(top);
  for (const auto& [name, score] : best) {
    const std::string row = R"({"plass":)" + std::to_string(placeAmong(best, score)) + R"(,"navn":")" + name +
                            R"(","score":)" + std::to_string(score) + ",";
    EXPECT_NE(top->body.find(row), std::string::npos) << row << "\n" << top->body;
  }
  expectAcknowledgedStored(database.location(), sent);
}

// The database stops in the middle of submissions to both servers and starts again:
// while it is down every request answers 503 at once (the game shows its failure
// screen), the servers keep running, and the requests after the start succeed.
TEST_F(SeveralServers, DatabaseRestartGives503sThenSuccessWithoutRestartingTheServers) {
  std::string error;
  const std::optional<PgCluster> cluster = createPgCluster(newPgClusterDir(), false, error);
  ASSERT_TRUE(cluster) << error;
  const std::unique_ptr<const PgCluster, void (*)(const PgCluster*)> removeAtEnd(
      &*cluster, [](const PgCluster* c) { removePgCluster(*c); });
  ASSERT_TRUE(createPgDatabase(*cluster, "scores", error)) << error;
  // A connection attempt that waited for its time-out would outlast the clients' 25 s: only a
  // refusal at once can answer 503 while the database is down.
  const std::string uri = pgTcpUri(*cluster, "scores") + "?connect_timeout=600";
  startServers(uri);
  for (int i = 0; i < kServers; ++i) {
    const std::string text = readFile(log(i));
    EXPECT_NE(text.find("with the database scores on 127.0.0.1:" + std::to_string(cluster->port)),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("postgres@"), std::string::npos) << text;
  }

  Traffic traffic(ports(), 4);
  ASSERT_TRUE(waitUntil([&] { return traffic.acknowledged() >= 40; }, 60));
  ASSERT_TRUE(stopPgServer(*cluster, "immediate"));
  const auto down = Clock::now();
  EXPECT_TRUE(waitUntil([&] { return traffic.refused(0) >= 3 && traffic.refused(1) >= 3; }, 20));
  // The leaderboard and its JSON answer 503 as well while the database is away.
  for (const int port : ports()) {
    for (const char* path : {"/", "/api/top"}) {
      const auto result = httpGet(localTarget(port), path);
      EXPECT_TRUE(result && result->status == 503 && result->body == refusalJson("storage failed")) << path;
    }
    // Not ready while the database is away, yet the process answers.
    const auto ready = httpGet(localTarget(port), "/readyz");
    EXPECT_TRUE(ready && ready->status == 503);
    const auto healthy = httpGet(localTarget(port), "/healthz");
    EXPECT_TRUE(healthy && healthy->status == 200);
  }
  ASSERT_TRUE(startPgServer(*cluster));
  const auto up = Clock::now();
  const int before = traffic.acknowledged();
  EXPECT_TRUE(waitUntil([&] { return traffic.acknowledged() >= before + 40; }, 60));
  const std::vector<Sent> sent = traffic.stop();
  for (const int port : ports()) {
    const auto ready = httpGet(localTarget(port), "/readyz");
    EXPECT_TRUE(ready && ready->status == 200) << "not ready once the database is back";
  }

  Clock::duration slowestRefusal{};
  Clock::duration recovery[kServers]{};
  for (const Sent& s : sent) {
    if (s.status != 200) {
      EXPECT_EQ(s.status, 503);
      EXPECT_LT(s.start, up) << "a request refused after the database was back";
      slowestRefusal = std::max(slowestRefusal, s.took);
    } else if (s.start > up && recovery[s.server] == Clock::duration{}) {
      recovery[s.server] = s.start + s.took - up;
    }
  }
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("database down %.0f ms: %d and %d refusals (503), the slowest in %.1f ms; first success after "
              "the start: %.1f ms and %.1f ms\n",
              ms(up - down), traffic.refused(0), traffic.refused(1), ms(slowestRefusal), ms(recovery[0]),
              ms(recovery[1]));
  expectAcknowledgedStored(uri, sent);
  for (int i = 0; i < kServers; ++i) {
    const std::string text = readFile(log(i));
    EXPECT_NE(
        text.find("scores on 127.0.0.1:" + std::to_string(cluster->port) + " (PostgreSQL) cannot be reached"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("(PostgreSQL) is reachable again"), std::string::npos) << text;
  }
}

} // namespace

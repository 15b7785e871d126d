// What only the PostgreSQL back-end has: its version table, servers starting
// together, connections that fail and come back. The behaviour both back-ends
// share is tested on both in store_test.cpp.

#include "server/pg_store.hpp"
#include "server/store.hpp"

#include "scored_process.hpp"
#include "test_database.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

std::int64_t queryInteger(const std::string& uri, const char* sql) {
  std::string error;
  const PgConnection connection = pgConnect(uri, error);
  EXPECT_TRUE(connection) << error;
  const PgResult result = connection ? pgExec(connection.get(), sql) : nullptr;
  EXPECT_TRUE(pgOk(result.get())) << pgError(connection.get());
  return pgInteger(result.get(), 0, 0).value_or(-1);
}

std::optional<Store> openOrFail(const std::string& location) {
  std::string error;
  std::optional<Store> store = openStore(location, error);
  EXPECT_TRUE(store) << error;
  return store;
}

TEST(PgStore, SchemaVersionIsKeptInItsTableAndANewerOneIsRefused) {
  const TestDatabase database(BackEnd::Postgres);
  std::optional<Store> store = openOrFail(database.location());
  ASSERT_TRUE(store);
  closeStore(*store);
  store = openOrFail(database.location()); // a second start migrates nothing
  ASSERT_TRUE(store);
  closeStore(*store);
  EXPECT_EQ(queryInteger(database.location(), "SELECT max(version) FROM schema_version"), kSchemaVersion);
  EXPECT_EQ(queryInteger(database.location(), "SELECT count(*) FROM schema_version"), kSchemaVersion);
  // Expired sessions and receipts, forgotten with every new one, are found by their expiry.
  EXPECT_EQ(queryInteger(database.location(), "SELECT count(*) FROM pg_indexes WHERE tablename IN "
                                              "('sessions', 'receipts') AND indexdef LIKE '%(expires_ms)'"),
            2);

  const std::string newer =
      "INSERT INTO schema_version (version) VALUES (" + std::to_string(kSchemaVersion + 1) + ") RETURNING 0";
  ASSERT_EQ(queryInteger(database.location(), newer.c_str()), 0);
  std::string error;
  EXPECT_FALSE(openStore(database.location(), error));
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// A database in another encoding than UTF-8 would refuse some names, or change them: the server
// does not start on one, and says why.
TEST(PgStore, ADatabaseThatIsNotUtf8IsRefusedAtStart) {
  const PgCluster& cluster = sharedPgCluster();
  const std::string name = "latin1_" + std::to_string(::getpid());
  std::string error;
  const PgConnection admin = pgConnect(pgTcpUri(cluster, "postgres"), error);
  ASSERT_TRUE(admin) << error;
  const std::string create =
      "CREATE DATABASE " + name + " ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0";
  ASSERT_TRUE(pgOk(PgResult(pgExec(admin.get(), create.c_str())).get())) << pgError(admin.get());
  const std::string uri = pgTcpUri(cluster, name);
  EXPECT_FALSE(openStore(uri, error));
  EXPECT_NE(error.find("encoding is LATIN1"), std::string::npos) << error;
  const TempDir dir;
  EXPECT_EQ(runScored({"--http", "--listen", "127.0.0.1:0", "--db", uri}, dir.path() / "out.txt"), 1);
  const std::string said = readFile(dir.path() / "out.txt");
  EXPECT_NE(
      said.find("(PostgreSQL): the database's encoding is LATIN1; players' names need a UTF-8 database"),
      std::string::npos)
      << said;
  // Nothing was made in it.
  const PgConnection inside = pgConnect(uri, error);
  EXPECT_EQ(
      pgInteger(
          PgResult(pgExec(inside.get(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")).get(),
          0, 0),
      0);
  dropPgDatabase(cluster, name);
}

// Servers started at the same moment on an empty database: one makes the schema,
// the others find it made; none fails.
TEST(PgStore, ServersStartingTogetherMigrateOnce) {
  const TestDatabase database(BackEnd::Postgres);
  constexpr int kServers = 4;
  std::vector<std::optional<Store>> stores(kServers);
  std::vector<std::string> errors(kServers);
  std::vector<std::thread> starts;
  for (int i = 0; i < kServers; ++i) {
    starts.emplace_back([&, i] { stores[i] = openStore(database.location(), errors[i]); });
  }
  for (std::thread& start : starts) {
    start.join();
  }
  for (int i = 0; i < kServers; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(stores[i]) << errors[i];
    EXPECT_TRUE(recordGame(*stores[i], {"Kari", 100 + i, 1}));
  }
  EXPECT_EQ(countGames(*stores[0]), kServers);
  EXPECT_EQ(topPlayers(*stores[1], 1)->front().best, 100 + kServers - 1);
  for (std::optional<Store>& store : stores) {
    closeStore(*store);
  }
  EXPECT_EQ(queryInteger(database.location(), "SELECT count(*) FROM schema_version"), kSchemaVersion);
}

TEST(PgStore, TcpAndUnixSocketReachTheSameDatabase) {
  const TestDatabase database(BackEnd::Postgres);
  std::optional<Store> overTcp = openOrFail(database.location());
  ASSERT_TRUE(overTcp);
  ASSERT_TRUE(recordGame(*overTcp, {"Ola", 700, 1}));
  const std::string name = database.location().substr(database.location().rfind('/') + 1);
  std::optional<Store> overSocket = openOrFail(pgSocketUri(sharedPgCluster(), name));
  ASSERT_TRUE(overSocket);
  const std::optional<Standing> standing = recordGame(*overSocket, {"Kari", 900, 2});
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->place, 1);
  EXPECT_EQ(standing->total, 2);
  closeStore(*overSocket);
  closeStore(*overTcp);
}

// Nothing listening, or a port that takes the connection and never speaks: the start fails,
// naming where it tried, by the refusal or by the connect time-out (never waiting for more).
TEST(PgStore, UnreachableDatabaseFailsByRefusalOrConnectTimeOut) {
  const DeadPort refusing(false);
  const DeadPort silent(true);
  const struct {
    const DeadPort* port;
    const char* why; // libpq's words for the path taken
  } cases[] = {{&refusing, "Connection refused"}, {&silent, "timeout expired"}};
  for (const auto& c : cases) {
    const std::string uri = "postgresql://postgres@127.0.0.1:" + std::to_string(c.port->port()) + "/scores";
    SCOPED_TRACE(uri);
    std::string error;
    EXPECT_FALSE(openStore(uri, error));
    EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

// The test cluster's port is found free, then bound by PostgreSQL a moment later: when someone took
// it in between, the start goes on with another port instead of failing the tests.
TEST(PgCluster, StartsOnAnotherPortWhenItsFirstIsTaken) {
  const int taker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(taker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taker, 1), 0);
  ASSERT_EQ(::getsockname(taker, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int taken = ntohs(address.sin_port);
  int asked = 0;
  std::string error;
  const std::optional<PgCluster> cluster =
      createPgCluster(newPgClusterDir(), false, error, [&] { return ++asked == 1 ? taken : freePort(); });
  ::close(taker);
  ASSERT_TRUE(cluster) << error;
  EXPECT_EQ(asked, 2);
  EXPECT_NE(cluster->port, taken);
  EXPECT_TRUE(createPgDatabase(*cluster, "scores", error)) << error;
  removePgCluster(*cluster);
}

// --- A database that goes away and comes back (a cluster of this test's own)

class PgStoreRestart : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    cluster_ = createPgCluster(newPgClusterDir(), false, error);
    ASSERT_TRUE(cluster_) << error;
    ASSERT_TRUE(createPgDatabase(*cluster_, "scores", error)) << error;
    // Connecting may wait ten minutes here: a failure that waited for it instead of taking the
    // refusal would outlast the test's own time-out, so it cannot pass unseen.
    store_ = openOrFail(pgTcpUri(*cluster_, "scores") + "?connect_timeout=600");
  }
  void TearDown() override {
    if (store_) {
      closeStore(*store_);
    }
    if (cluster_) {
      removePgCluster(*cluster_);
    }
  }

  // Every operation of the store once; how many succeeded.
  int useEverything(std::int32_t score) {
    return recordGame(*store_, {"Kari", score, 1}).has_value() + topPlayers(*store_, 10).has_value() +
           gamesOf(*store_, "Kari").has_value() + countPlayers(*store_).has_value() +
           countGames(*store_).has_value();
  }

  std::optional<PgCluster> cluster_;
  std::optional<Store> store_;
};

TEST_F(PgStoreRestart, FailsWhileTheDatabaseIsDownAndRecoversOnTheNextRequest) {
  ASSERT_TRUE(store_);
  // Several readers at once, so the pool holds more than one idle connection to lose.
  std::vector<std::thread> readers;
  for (int i = 0; i < kPgReadConnections; ++i) {
    readers.emplace_back([&] { EXPECT_EQ(useEverything(100), 5); });
  }
  for (std::thread& reader : readers) {
    reader.join();
  }
  for (const char* mode : {"immediate", "fast"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(stopPgServer(*cluster_, mode));
    EXPECT_EQ(useEverything(50), 0);
    // Each request failed on its own connection attempt (the store says the database cannot be
    // reached) and gave its pool slot back: none waited for the pool or a statement's time-out.
    const PgStore& pg = *std::get<std::unique_ptr<PgStore>>(store_->backEnd);
    EXPECT_FALSE(pg.reachable.load());
    EXPECT_EQ(pg.readers.lent, 0);
    ASSERT_TRUE(startPgServer(*cluster_));
    EXPECT_EQ(useEverything(200), 5); // the first request after the restart already succeeds
  }
  EXPECT_EQ(countGames(*store_), kPgReadConnections + 2);
  EXPECT_EQ(topPlayers(*store_, 1)->front().best, 200);
}

} // namespace

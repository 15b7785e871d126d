#include "server/store.hpp"

#include "scored_process.hpp"
#include "test_database.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

CommitQueue& commitsOf(Store& store) {
  return std::visit([](auto& backEnd) -> CommitQueue& { return backEnd->commits; }, store.backEnd);
}

std::int32_t placeAmong(const std::map<std::string, std::int32_t>& bests, std::int32_t best) {
  return static_cast<std::int32_t>(1 + std::count_if(bests.begin(), bests.end(), [&](const auto& player) {
                                     return player.second > best;
                                   }));
}

// Each test runs on both back-ends: they must behave alike.
class StoreTest : public ::testing::TestWithParam<BackEnd> {
protected:
  void SetUp() override { store_ = open(); }
  void TearDown() override {
    if (store_) {
      closeStore(*store_);
    }
  }

  std::optional<Store> open() {
    std::string error;
    std::optional<Store> store = openStore(database_.location(), error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  Standing record(const std::string& name, std::int32_t score, std::int64_t at = 1000) {
    const std::optional<Standing> standing = recordGame(*store_, {name, score, at});
    EXPECT_TRUE(standing);
    return standing.value_or(Standing{});
  }

  TestDatabase database_{GetParam()};
  std::optional<Store> store_;
};

// A player is a name, byte for byte; the best game counts; ties share the better place.
TEST_P(StoreTest, RanksPlayersByTheirBestGame) {
  const struct {
    const char* name;
    std::int32_t score;
    Standing expected;
  } games[] = {
      {"Kari", 500, {1, 1}},       {"Ola", 700, {1, 2}},
      {"Kari", 300, {2, 2}},       // a worse game: her best still counts
      {"Per", 500, {2, 3}},        // ties with Kari's best
      {"Kari", 700, {1, 3}},       // ties with Ola at the top: both first
      {"kari", 100, {4, 4}},       // another name: another player
      {"Per", 0, {3, 4}},          // a zero is a game too
      {"Ola", 2147483647, {1, 4}}, // the highest score
      {"Kari ", 800, {2, 5}},      // a trailing blank makes another player
      {"\xC3\xA9", 50, {6, 6}},    // é as one code point
      {"e\xCC\x81", 60, {6, 7}},   // é as e and a combining accent: another player
  };
  for (const auto& game : games) {
    SCOPED_TRACE(std::string(game.name) + " " + std::to_string(game.score));
    const Standing standing = record(game.name, game.score);
    EXPECT_EQ(standing.place, game.expected.place);
    EXPECT_EQ(standing.total, game.expected.total);
  }
  EXPECT_EQ(countGames(*store_), 11);
  EXPECT_EQ(countPlayers(*store_), 7);
  EXPECT_EQ(gamesOf(*store_, "\xC3\xA9")->size(), 1u);
}

TEST_P(StoreTest, TopPlayersShareTiedPlacesInTheOrderTheyGotThere) {
  record("Ola", 300, 10);
  record("Kari", 900, 20);
  record("Per", 300, 30);
  record("Ola", 100, 40); // worse: changes nothing
  record("Per", 300, 50); // equal to his best: keeps the first time
  record("Liv", 300, 60);
  record("Liv", 1000, 70); // better: moves up, with its time

  const auto top = topPlayers(*store_, 10);
  ASSERT_TRUE(top);
  const std::vector<PlayerBest> expected{
      {1, "Liv", 1000, 70}, {2, "Kari", 900, 20}, {3, "Ola", 300, 10}, {3, "Per", 300, 30}};
  ASSERT_EQ(top->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ((*top)[i].place, expected[i].place);
    EXPECT_EQ((*top)[i].name, expected[i].name);
    EXPECT_EQ((*top)[i].best, expected[i].best);
    EXPECT_EQ((*top)[i].bestAt, expected[i].bestAt);
  }
  EXPECT_EQ(topPlayers(*store_, 2)->size(), 2u);
  const auto ola = gamesOf(*store_, "Ola");
  ASSERT_TRUE(ola);
  ASSERT_EQ(ola->size(), 2u);
  EXPECT_EQ((*ola)[0].score, 300);
  EXPECT_EQ((*ola)[1].playedAt, 40);
}

TEST_P(StoreTest, ReopeningKeepsEverything) {
  record("Kari", 500, 10);
  record("Ola", 700, 20);
  record("Kari", 900, 30);
  closeStore(*store_);
  store_ = open();

  EXPECT_EQ(countGames(*store_), 3);
  EXPECT_EQ(countPlayers(*store_), 2);
  EXPECT_EQ(topPlayers(*store_, 1)->front().name, "Kari");
  const Standing standing = record("Per", 800);
  EXPECT_EQ(standing.place, 2);
  EXPECT_EQ(standing.total, 3);
}

// Writers from many threads: each game lands once, in one order that the standings
// agree on; readers meanwhile never fail.
TEST_P(StoreTest, ConcurrentGamesAreSerialisedAndReadsGoOn) {
  constexpr int kThreads = 8;
  constexpr int kGamesEach = 25;
  std::vector<std::vector<std::int32_t>> totals(kThreads);
  std::atomic<bool> writing{true};
  std::atomic<int> failedReads{0};
  std::thread reader([&] {
    while (writing.load()) {
      failedReads += topPlayers(*store_, 100) && countPlayers(*store_) ? 0 : 1;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int g = 0; g < kGamesEach; ++g) {
        // Every game a new player, so each commit raises the total by exactly one.
        const auto standing = recordGame(*store_, {"p" + std::to_string(t) + "-" + std::to_string(g), g, 1});
        totals[t].push_back(standing ? standing->total : -1);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  writing = false;
  reader.join();

  std::vector<std::int32_t> all;
  for (const auto& mine : totals) {
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  for (int i = 0; i < kThreads * kGamesEach; ++i) {
    ASSERT_EQ(all[static_cast<std::size_t>(i)], i + 1);
  }
  EXPECT_EQ(countGames(*store_), kThreads * kGamesEach);
  EXPECT_EQ(failedReads.load(), 0);
}

// A tie above other players: those below it count every tied player ahead of them (1, 2, 2, 4),
// in the leaderboard's places as in a game's standing.
TEST_P(StoreTest, PlayersBelowATieCountEveryTiedPlayer) {
  record("Liv", 900, 10);
  record("Ola", 500, 20);
  record("Per", 500, 30);
  const Standing last = record("Kari", 100, 40);
  EXPECT_EQ(last.place, 4);
  EXPECT_EQ(last.total, 4);
  const auto top = topPlayers(*store_, 10);
  ASSERT_TRUE(top);
  std::vector<std::pair<std::string, std::int32_t>> places;
  for (const PlayerBest& player : *top) {
    places.emplace_back(player.name, player.place);
  }
  const std::vector<std::pair<std::string, std::int32_t>> expected{
      {"Liv", 1}, {"Ola", 2}, {"Per", 2}, {"Kari", 4}};
  EXPECT_EQ(places, expected);
}

// Every standing against a count of all players' bests: many ties, the ends of the score range,
// bests that differ in one bit, and a player an administrator removed by hand.
TEST_P(StoreTest, PlacesAndTotalsAgreeWithACountOfEveryBest) {
  constexpr std::int32_t kEdges[] = {0, 1, 2, 3, 65535, 65536, 1073741823, 1 << 30, 2147483646, 2147483647};
  std::mt19937 random(2718);
  std::map<std::string, std::int32_t> bests;
  const auto play = [&](int i) {
    const std::string name = "p" + std::to_string(random() % 40);
    const auto score =
        static_cast<std::int32_t>(i % 3 == 0 ? kEdges[random() % std::size(kEdges)] : random() % 2000);
    std::int32_t& best = bests.try_emplace(name, score).first->second;
    best = std::max(best, score);
    SCOPED_TRACE(name + " " + std::to_string(score));
    const Standing standing = record(name, score);
    EXPECT_EQ(standing.place, placeAmong(bests, best));
    EXPECT_EQ(standing.total, static_cast<std::int32_t>(bests.size()));
  };
  for (int i = 0; i < 200; ++i) {
    play(i);
  }
  std::string error;
  ASSERT_TRUE(database_.exec("DELETE FROM players WHERE name IN ('p7', 'p8')", error)) << error;
  bests.erase("p7");
  bests.erase("p8");
  EXPECT_EQ(countPlayers(*store_), static_cast<std::int64_t>(bests.size()));
  for (int i = 200; i < 300; ++i) {
    play(i);
  }
}

// A game the database refuses (here an administrator's rule against one name) fails alone: the
// games committed with it in the same batch are stored and acknowledged.
TEST_P(StoreTest, AGameTheDatabaseRefusesFailsAloneInItsBatch) {
  const char* rule = GetParam() == BackEnd::Sqlite
                         ? "CREATE TRIGGER refuse_feil BEFORE INSERT ON games WHEN NEW.name = 'Feil' "
                           "BEGIN SELECT RAISE(ABORT, 'no such name'); END"
                         : "ALTER TABLE games ADD CONSTRAINT refuse_feil CHECK (name <> 'Feil')";
  std::string error;
  ASSERT_TRUE(database_.exec(rule, error)) << error;
  // The first batch waits until the three games of the next one are queued behind it.
  CommitQueue& commits = commitsOf(*store_);
  std::vector<std::size_t> sizes;
  commits.beforeBatch = [&](const std::vector<PendingGame*>& batch) {
    sizes.push_back(batch.size());
    while (sizes.size() == 1) {
      {
        const std::lock_guard lock(commits.mutex);
        if (commits.queue.size() == 3) {
          break;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  };
  std::thread first([&] { EXPECT_TRUE(recordGame(*store_, {"Forst", 10, 1})); });
  std::map<std::string, std::optional<Standing>> standings{{"A", {}}, {"Feil", {}}, {"B", {}}};
  std::vector<std::thread> next;
  for (auto& [name, standing] : standings) {
    next.emplace_back([&, name = name] { standing = recordGame(*store_, {name, 20, 2}); });
  }
  first.join();
  for (std::thread& thread : next) {
    thread.join();
  }
  commits.beforeBatch = nullptr;
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 3}));
  EXPECT_TRUE(standings["A"]);
  EXPECT_FALSE(standings["Feil"]);
  EXPECT_TRUE(standings["B"]);
  EXPECT_EQ(countGames(*store_), 3);
  EXPECT_EQ(countPlayers(*store_), 3);
  EXPECT_TRUE(gamesOf(*store_, "Feil")->empty());
}

// A batch whose writing throws fails its games and gives the commit back: the next game is
// written, not left waiting for a commit that will never end.
TEST_P(StoreTest, ABatchThatThrowsFailsItsGamesAndTheNextIsWritten) {
  CommitQueue& commits = commitsOf(*store_);
  commits.beforeBatch = [](const std::vector<PendingGame*>&) { throw std::runtime_error("planned"); };
  EXPECT_FALSE(recordGame(*store_, {"Kari", 100, 1}));
  commits.beforeBatch = nullptr;
  auto next = std::async(std::launch::async, [&] { return recordGame(*store_, {"Ola", 200, 2}); });
  ASSERT_EQ(next.wait_for(60s), std::future_status::ready) << "the commit was never given back";
  const std::optional<Standing> standing = next.get();
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->total, 1);
  EXPECT_EQ(countGames(*store_), 1);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, StoreTest, ::testing::ValuesIn(kBackEnds), backEndName);

// --- A database of the previous release

class Schema1Store : public ::testing::TestWithParam<BackEnd> {};

// Every game of frostlyn-scored 1.0.0's database is kept, and the places counted for the players
// it already had are right at once.
TEST_P(Schema1Store, MigratesKeepingEveryGameAndCountingEveryPlayer) {
  const TestDatabase database(GetParam());
  database.loadSchema1();
  std::string error;
  std::optional<Store> store = openStore(database.location(), error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(countGames(*store), kSchema1Games);
  EXPECT_EQ(countPlayers(*store), static_cast<std::int64_t>(std::size(kSchema1Bests)));
  EXPECT_EQ(gamesOf(*store, "Kari")->size(), 3u);
  const auto top = topPlayers(*store, 10);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), std::size(kSchema1Bests));
  std::map<std::string, std::int32_t> bests;
  for (std::size_t i = 0; i < top->size(); ++i) {
    bests[kSchema1Bests[i].first] = kSchema1Bests[i].second;
  }
  for (std::size_t i = 0; i < top->size(); ++i) {
    SCOPED_TRACE((*top)[i].name);
    EXPECT_EQ((*top)[i].name, kSchema1Bests[i].first); // ties in the order they were reached
    EXPECT_EQ((*top)[i].best, kSchema1Bests[i].second);
    EXPECT_EQ((*top)[i].place, placeAmong(bests, kSchema1Bests[i].second));
  }
  // A worse game of each player tells the place the counts give for its kept best.
  for (const auto& [name, best] : bests) {
    SCOPED_TRACE(name);
    const std::optional<Standing> standing = recordGame(*store, {name, 0, 1});
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->place, placeAmong(bests, best));
    EXPECT_EQ(standing->total, static_cast<std::int32_t>(bests.size()));
  }
  const std::optional<Standing> newcomer = recordGame(*store, {"Ny", 650, 2});
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(newcomer->place, placeAmong(bests, 650));
  EXPECT_EQ(newcomer->total, static_cast<std::int32_t>(bests.size() + 1));
  closeStore(*store);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Schema1Store, ::testing::ValuesIn(kBackEnds), backEndName);

// --- What only the SQLite file has

class SqliteStoreTest : public ::testing::Test {
protected:
  std::filesystem::path path() const { return dir_.path() / "scores.db"; }

  // The file as a store made it, opened afresh once the store closed; null when that failed.
  Connection madeByTheStore() const {
    std::string error;
    std::optional<Store> store = openStore(path().string(), error);
    EXPECT_TRUE(store) << error;
    if (store) {
      closeStore(*store);
    }
    Connection db = openConnection(path().string(), SQLITE_OPEN_READWRITE, error);
    EXPECT_TRUE(db) << error;
    return db;
  }

  TempDir dir_;
};

TEST_F(SqliteStoreTest, DatabaseCarriesItsSchemaVersionAndRefusesANewerOne) {
  const Connection db = madeByTheStore();
  ASSERT_TRUE(db);
  EXPECT_EQ(sqliteSchemaVersion(db.get()), kSchemaVersion);
  const std::string newer = "PRAGMA user_version = " + std::to_string(kSchemaVersion + 1);
  ASSERT_EQ(sqlite3_exec(db.get(), newer.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);

  std::string error;
  EXPECT_FALSE(openStore(path().string(), error));
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// Every game forgets the expired sessions and receipts: by their expiry's index, since a scan
// of receipts reads every waiting replay (the expiry lies behind it in the row).
TEST_F(SqliteStoreTest, ExpiredSessionsAndReceiptsAreFoundByIndexNotByScan) {
  const Connection db = madeByTheStore();
  ASSERT_TRUE(db);
  for (const std::string table : {"sessions", "receipts"}) {
    const std::string plan = "EXPLAIN QUERY PLAN DELETE FROM " + table + " WHERE expires_ms < 1";
    sqlite3_stmt* rawStatement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), plan.c_str(), -1, &rawStatement, nullptr), SQLITE_OK);
    const Statement statement(rawStatement);
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
    const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 3));
    EXPECT_NE(detail.find("INDEX " + table + "_by_expiry"), std::string::npos) << table << ": " << detail;
  }
}

// A game is on disk before the store answers for it: the writer's log is in WAL mode and synced
// at every commit (synchronous FULL), not left to the system's cache.
TEST_F(SqliteStoreTest, TheWriterSyncsEveryCommit) {
  std::string error;
  std::optional<Store> store = openStore(path().string(), error);
  ASSERT_TRUE(store) << error;
  sqlite3* writer = std::get<std::unique_ptr<SqliteStore>>(store->backEnd)->writer.get();
  const auto pragma = [&](const char* sql) {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(writer, sql, -1, &raw, nullptr), SQLITE_OK);
    const Statement statement(raw);
    EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    return std::string(text == nullptr ? "" : text);
  };
  EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
  constexpr int kSynchronousFull = 2;
  EXPECT_GE(std::stoi(pragma("PRAGMA synchronous")), kSynchronousFull);
  closeStore(*store);
}

TEST_F(SqliteStoreTest, UnusablePathIsAnErrorNotACrash) {
  std::string error;
  EXPECT_FALSE(openStore((dir_.path() / "missing" / "scores.db").string(), error));
  EXPECT_FALSE(error.empty());
}

} // namespace

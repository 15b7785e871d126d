// The table by period and moderation where only PostgreSQL goes: an administrator's store on
// the database a running server writes to (as from another machine), and a database an older
// release left, written to by an older server while the new one upgrades it.

#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/board.hpp"
#include "server/periods.hpp"
#include "server/pg.hpp"
#include "server/store.hpp"
#include "server_fixture.hpp"
#include "test_database.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

std::vector<std::string> namesIn(const std::optional<BoardPage>& page) {
  std::vector<std::string> names;
  for (const PlayerBest& row : page ? page->rows : std::vector<PlayerBest>{}) {
    names.push_back(row.name);
  }
  return names;
}

// The total the server answered a submission with; -1 when it refused it.
int submittedTotal(int port, const std::string& name, std::int32_t score) {
  const auto reply = httpPost(localTarget(port), kSubmitPath, gameForm(score, name), kFormContentType);
  int place = 0;
  int total = -1;
  if (!reply || reply->status != 200 ||
      std::sscanf(reply->body.c_str(), R"({"ok":true,"plass":%d,"totalt":%d)", &place, &total) != 2) {
    ADD_FAILURE() << (reply ? reply->body : "no reply");
    return -1;
  }
  return total;
}

std::optional<Store> openOrFail(const std::string& location) {
  std::string error;
  std::optional<Store> store = openStore(location, error);
  EXPECT_TRUE(store) << error;
  return store;
}

// A running server keeps no rule of its own: a name hidden from a second connection is hidden
// in the next game the server stores, under any case of it, and its undo shows every game again.
TEST(PgStore, ModerationFromAnotherConnectionHoldsForARunningServer) {
  const TestDatabase database(BackEnd::Postgres);
  TempDir dir;
  std::optional<ScoredProcess> server =
      startScored({"--http", "--listen", "127.0.0.1:0", "--db", database.location(), "--rate", "1000000"},
                  dir.path() / "log.txt");
  ASSERT_TRUE(server) << readFile(dir.path() / "log.txt");
  EXPECT_EQ(submittedTotal(server->port, "Troll", 500), 1);
  EXPECT_EQ(submittedTotal(server->port, "Kari", 100), 2);

  ASSERT_TRUE(setTimeZone("UTC"));
  std::optional<Store> admin = openOrFail(database.location());
  ASSERT_TRUE(admin);
  std::string error;
  const auto entry =
      moderate(*admin, ModerationAction::HideName, "troll", "Mod", "a name", std::time(nullptr), error);
  ASSERT_TRUE(entry) << error;

  EXPECT_EQ(submittedTotal(server->port, "TROLL", 900), 1); // stored hidden: only Kari counts
  EXPECT_EQ(submittedTotal(server->port, "Ola", 50), 2);
  const std::int64_t now = std::time(nullptr);
  for (const Period period : {Period::Day, Period::Week, Period::Month, Period::All}) {
    SCOPED_TRACE(periodName(period));
    EXPECT_EQ(namesIn(boardPage(*admin, period, now, 0, kPageRows)),
              (std::vector<std::string>{"Kari", "Ola"}));
  }
  bool found = true;
  EXPECT_FALSE(playerView(*admin, "TROLL", now, found));
  EXPECT_FALSE(found);

  ASSERT_TRUE(undoModeration(*admin, *entry, "Lead", "the name is fine", now, error)) << error;
  for (const Period period : {Period::Day, Period::Week, Period::Month, Period::All}) {
    SCOPED_TRACE(periodName(period));
    EXPECT_EQ(namesIn(boardPage(*admin, period, now, 0, kPageRows)),
              (std::vector<std::string>{"TROLL", "Troll", "Kari", "Ola"}));
  }
  EXPECT_EQ(submittedTotal(server->port, "Per", 10), 5);
  closeStore(*admin);
  EXPECT_EQ(stopScored(*server, SIGTERM), 0);
}

// An older server's call (schema 3's function) still stores a game after the upgrade; the
// next start gives its name a key, so rules on names match it too.
TEST(PgStore, Schema3DatabaseKeepsEveryGameAndAnOlderServerMayStillWrite) {
  ASSERT_TRUE(setTimeZone("UTC"));
  const TestDatabase database(BackEnd::Postgres);
  database.loadSchema1();
  std::string error;
  {
    const PgConnection connection = pgConnect(database.location(), error);
    ASSERT_TRUE(connection && pgMigrate(connection.get(), 3, error)) << error;
  }
  const std::int64_t now = 1797213740; // the fixture's games were played within this minute
  std::optional<Store> store = openOrFail(database.location());
  ASSERT_TRUE(store);
  ASSERT_TRUE(database.exec("SELECT frostlyn_record_game('Gammel', 900, 1797213740, '', 1, 0)", error))
      << error;
  EXPECT_EQ(countGames(*store), kSchema1Games + 1);
  const auto all = boardPage(*store, Period::All, now, 0, kPageRows);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->total, static_cast<std::int64_t>(std::size(kSchema1Bests)) + 1);
  const auto day = boardPage(*store, Period::Day, now, 0, kPageRows);
  ASSERT_TRUE(day);
  EXPECT_EQ(day->total,
            static_cast<std::int64_t>(std::size(kSchema1Bests))); // the old call has no period rows
  closeStore(*store);

  store = openOrFail(database.location());
  ASSERT_TRUE(store);
  for (const char* name : {"KARI", "GAMMEL"}) {
    EXPECT_TRUE(moderate(*store, ModerationAction::HideName, name, "Mod", "test", now, error)) << error;
  }
  std::vector<std::string> expected;
  for (const auto& [name, best] : kSchema1Bests) {
    if (std::string(name) != "Kari" && std::string(name) != "kari") {
      expected.push_back(name);
    }
  }
  EXPECT_EQ(namesIn(boardPage(*store, Period::All, now, 0, kPageRows)), expected);
  EXPECT_EQ(namesIn(boardPage(*store, Period::Day, now, 0, kPageRows)), expected);
  EXPECT_EQ(countGames(*store), kSchema1Games + 1); // hidden, not deleted
  closeStore(*store);
}

} // namespace

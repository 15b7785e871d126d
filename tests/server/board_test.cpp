#include "server/board.hpp"

#include "server/periods.hpp"
#include "server/routes.hpp"
#include "server/sqlite_store.hpp"
#include "test_database.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace {

// The moment a clock `offsetHours` ahead of UTC shows the given local time.
std::int64_t local(int offsetHours, int year, int month, int day, int hour = 0, int minute = 0,
                   int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&tm)) - offsetHours * 3600;
}

std::int64_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return local(0, year, month, day, hour, minute, second);
}

constexpr std::int64_t kNow = 1'797'235'200; // Monday 14 December 2026, 08:00 UTC

std::vector<std::string> namesOf(const std::vector<PlayerBest>& rows) {
  std::vector<std::string> names;
  for (const PlayerBest& row : rows) {
    names.push_back(row.name);
  }
  return names;
}

std::vector<std::int32_t> placesOf(const std::vector<PlayerBest>& rows) {
  std::vector<std::int32_t> places;
  for (const PlayerBest& row : rows) {
    places.push_back(row.place);
  }
  return places;
}

// --- Periods, without a store

TEST(Periods, NamesRoundTrip) {
  for (int i = 0; i < kPeriodCount; ++i) {
    const auto period = static_cast<Period>(i);
    EXPECT_EQ(periodFromName(periodName(period)), period);
  }
  EXPECT_EQ(periodName(Period::Week), "week");
  for (const char* wrong : {"", "Day", "days", "year", "all "}) {
    EXPECT_FALSE(periodFromName(wrong)) << wrong;
  }
}

TEST(Periods, ZoneNamesStayInTheZoneFolder) {
  const struct {
    const char* zone;
    bool known;
  } cases[] = {
      {"UTC", true},
      {"Europe/Oslo", true},
      {"America/Argentina/Buenos_Aires", true},
      {"Etc/GMT+5", true},
      {"", false},
      {"Europe/Nowhere", false},
      {"../../etc/passwd", false},
      {"/etc/localtime", false},
      {"Europe/../UTC", false},
      {"Europe//Oslo", false},
      {"Europe/", false},
      {"zone.tab", false}, // a table, no zone
      {"Europe", false},
      {"UTC\n", false},
      {"Europe/Oslo ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    EXPECT_EQ(isZoneName(c.zone), c.known);
  }
  ASSERT_TRUE(setTimeZone("UTC"));
  EXPECT_FALSE(setTimeZone("../../etc/passwd"));
  EXPECT_EQ(currentTimeZone(), "UTC"); // unchanged by a refused name
}

struct StartCase {
  const char* zone;
  Period period;
  std::int64_t at;
  std::int64_t start;
};

// Oslo is one hour ahead of UTC in winter and two in summer; summer time began on Sunday 29 March
// 2026 at 02:00 and ended on Sunday 25 October 2026 at 03:00.
const StartCase kStartCases[] = {
    {"UTC", Period::Day, utc(2026, 12, 14, 23, 59, 59), utc(2026, 12, 14)},
    {"UTC", Period::Day, utc(2026, 12, 15), utc(2026, 12, 15)},
    {"UTC", Period::Week, utc(2026, 12, 13, 23, 59, 59), utc(2026, 12, 7)}, // Sunday: the Monday before
    {"UTC", Period::Week, utc(2026, 12, 14), utc(2026, 12, 14)},
    {"UTC", Period::Week, utc(2027, 1, 1, 12), utc(2026, 12, 28)}, // across a new year
    {"UTC", Period::Month, utc(2026, 2, 28, 23, 59, 59), utc(2026, 2, 1)},
    {"UTC", Period::Month, utc(2026, 3, 1), utc(2026, 3, 1)},
    {"UTC", Period::Month, utc(2028, 2, 29, 23, 59, 59), utc(2028, 2, 1)},
    {"UTC", Period::All, utc(2026, 12, 14, 12), 0},
    {"Europe/Oslo", Period::Day, local(1, 2026, 12, 14, 23, 59, 59), local(1, 2026, 12, 14)},
    {"Europe/Oslo", Period::Day, local(1, 2026, 12, 15), local(1, 2026, 12, 15)},
    {"Europe/Oslo", Period::Day, local(2, 2026, 3, 29, 23, 59, 59), local(1, 2026, 3, 29)}, // 23 hours
    {"Europe/Oslo", Period::Day, local(2, 2026, 3, 30), local(2, 2026, 3, 30)},
    {"Europe/Oslo", Period::Week, local(2, 2026, 3, 29, 23, 59, 59), local(1, 2026, 3, 23)},
    {"Europe/Oslo", Period::Week, local(2, 2026, 3, 30), local(2, 2026, 3, 30)},
    {"Europe/Oslo", Period::Month, local(2, 2026, 3, 31, 23, 59, 59), local(1, 2026, 3, 1)},
    {"Europe/Oslo", Period::Month, local(2, 2026, 4, 1), local(2, 2026, 4, 1)},
    {"Europe/Oslo", Period::Day, local(2, 2026, 10, 25, 2, 30), local(2, 2026, 10, 25)}, // 02:30 twice
    {"Europe/Oslo", Period::Day, local(1, 2026, 10, 25, 2, 30), local(2, 2026, 10, 25)},
    {"Europe/Oslo", Period::Day, local(1, 2026, 10, 25, 23, 59, 59), local(2, 2026, 10, 25)}, // 25 hours
    {"Europe/Oslo", Period::Day, local(1, 2026, 10, 26), local(1, 2026, 10, 26)},
    {"Europe/Oslo", Period::Week, local(1, 2026, 10, 26), local(1, 2026, 10, 26)},
    {"Europe/Oslo", Period::Month, local(1, 2026, 11, 1), local(1, 2026, 11, 1)},
};

TEST(Periods, StartAtMidnightInTheServersZone) {
  for (const StartCase& c : kStartCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::string(periodName(c.period)) + " " + std::to_string(c.at));
    ASSERT_TRUE(setTimeZone(c.zone));
    EXPECT_EQ(periodStart(c.period, c.at), c.start);
  }
  setTimeZone("UTC");
}

// --- The store

class Board : public ::testing::TestWithParam<BackEnd> {
protected:
  void SetUp() override {
    ASSERT_TRUE(setTimeZone("UTC"));
    store_ = open();
  }
  void TearDown() override {
    if (store_) {
      closeStore(*store_);
    }
    setTimeZone("UTC");
  }

  std::optional<Store> open() {
    std::string error;
    std::optional<Store> store = openStore(database_.location(), error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  Standing record(const std::string& name, std::int32_t score, std::int64_t at = kNow) {
    const std::optional<Standing> standing = recordGame(*store_, {name, score, at});
    EXPECT_TRUE(standing);
    return standing.value_or(Standing{});
  }

  BoardPage page(Period period, std::int64_t now = kNow, int offset = 0, int limit = kPageRows) {
    const std::optional<BoardPage> page = boardPage(*store_, period, now, offset, limit);
    EXPECT_TRUE(page);
    return page.value_or(BoardPage{});
  }

  std::int64_t act(ModerationAction action, const std::string& target) {
    std::string error;
    const std::optional<std::int64_t> entry =
        moderate(*store_, action, target, "Mod", "testing", kNow, error);
    EXPECT_TRUE(entry) << error;
    return entry.value_or(0);
  }

  void undo(std::int64_t entry) {
    std::string error;
    EXPECT_TRUE(undoModeration(*store_, entry, "Lead", "appeal upheld", kNow + 1, error)) << error;
  }

  // The id of the newest game (recent games of the player).
  std::int64_t lastGameOf(const std::string& name) {
    bool found = false;
    const std::optional<PlayerView> view = playerView(*store_, name, kNow, found);
    EXPECT_TRUE(view);
    return view && !view->recent.empty() ? view->recent.front().id : 0;
  }

  // Every table (all time, and the periods holding kNow) shows these names, best first.
  void expectEveryTable(const std::vector<std::string>& names) {
    for (int i = 0; i < kPeriodCount; ++i) {
      SCOPED_TRACE(periodName(static_cast<Period>(i)));
      const BoardPage shown = page(static_cast<Period>(i));
      EXPECT_EQ(namesOf(shown.rows), names);
      EXPECT_EQ(shown.total, static_cast<std::int64_t>(names.size()));
    }
    EXPECT_EQ(namesOf(topPlayers(*store_, kPageRows).value_or(std::vector<PlayerBest>{})), names);
    EXPECT_EQ(countPlayers(*store_), static_cast<std::int64_t>(names.size()));
  }

  TestDatabase database_{GetParam()};
  std::optional<Store> store_;
};

struct BoundaryCase {
  const char* zone;
  Period period;
  std::int64_t lastSecond;  // the last second of one period
  std::int64_t firstSecond; // the first of the next
};

const BoundaryCase kBoundaries[] = {
    {"UTC", Period::Day, utc(2026, 12, 14, 23, 59, 59), utc(2026, 12, 15)},
    {"UTC", Period::Week, utc(2026, 12, 13, 23, 59, 59), utc(2026, 12, 14)},
    {"UTC", Period::Month, utc(2026, 2, 28, 23, 59, 59), utc(2026, 3, 1)},
    {"Europe/Oslo", Period::Day, local(1, 2026, 12, 14, 23, 59, 59), local(1, 2026, 12, 15)},
    {"Europe/Oslo", Period::Day, local(2, 2026, 3, 29, 23, 59, 59), local(2, 2026, 3, 30)},
    {"Europe/Oslo", Period::Week, local(2, 2026, 3, 29, 23, 59, 59), local(2, 2026, 3, 30)},
    {"Europe/Oslo", Period::Day, local(1, 2026, 10, 25, 23, 59, 59), local(1, 2026, 10, 26)},
    {"Europe/Oslo", Period::Month, local(1, 2026, 10, 31, 23, 59, 59), local(1, 2026, 11, 1)},
};

// A game counts in the period of the moment it was played, in the server's zone.
TEST_P(Board, GamesCountInThePeriodOfTheirTime) {
  for (const BoundaryCase& c : kBoundaries) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::string(periodName(c.period)) + " " +
                 std::to_string(c.lastSecond));
    ASSERT_TRUE(setTimeZone(c.zone));
    const TestDatabase database(GetParam());
    std::string error;
    std::optional<Store> store = openStore(database.location(), error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(recordGame(*store, {"Before", 100, c.lastSecond}));
    ASSERT_TRUE(recordGame(*store, {"After", 50, c.firstSecond}));
    ASSERT_TRUE(recordGame(*store, {"Before", 10, c.firstSecond})); // a worse game: his best there
    const auto before = boardPage(*store, c.period, c.lastSecond, 0, kPageRows);
    const auto after = boardPage(*store, c.period, c.firstSecond, 0, kPageRows);
    const auto all = boardPage(*store, Period::All, c.firstSecond, 0, kPageRows);
    ASSERT_TRUE(before && after && all);
    EXPECT_EQ(namesOf(before->rows), std::vector<std::string>{"Before"});
    EXPECT_EQ(namesOf(after->rows), (std::vector<std::string>{"After", "Before"}));
    EXPECT_EQ(after->rows[1].best, 10);
    EXPECT_EQ(namesOf(all->rows), (std::vector<std::string>{"Before", "After"}));
    closeStore(*store);
  }
}

// Equal bests share the better place and keep the order they were reached in, on every page.
TEST_P(Board, PagesShareTiedPlacesAndEndCleanly) {
  record("A", 900, kNow - 10);
  record("B", 700, kNow - 9);
  record("C", 700, kNow - 8);
  record("D", 700, kNow - 7);
  record("E", 500, kNow - 6);
  record("B", 300, kNow - 5); // worse: changes nothing
  record("B", 700, kNow - 4); // equal: keeps the time it was first reached
  const struct {
    int offset;
    int limit;
    std::vector<std::string> names;
    std::vector<std::int32_t> places;
  } cases[] = {
      {0, kPageRows, {"A", "B", "C", "D", "E"}, {1, 2, 2, 2, 5}},
      {0, 1, {"A"}, {1}},
      {2, 1, {"C"}, {2}}, // a tie's place comes from the table, not the page
      {3, 2, {"D", "E"}, {2, 5}},
      {4, kPageRows, {"E"}, {5}},
      {5, kPageRows, {}, {}}, // at the end
      {6, 1, {}, {}},         // past it
      {kMaxOffset, kPageRows, {}, {}},
  };
  for (const Period period : {Period::All, Period::Day, Period::Week, Period::Month}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(periodName(period)) + " offset " + std::to_string(c.offset) + " limit " +
                   std::to_string(c.limit));
      const BoardPage shown = page(period, kNow, c.offset, c.limit);
      EXPECT_EQ(namesOf(shown.rows), c.names);
      EXPECT_EQ(placesOf(shown.rows), c.places);
      EXPECT_EQ(shown.total, 5);
    }
  }
  EXPECT_EQ(page(Period::Day).rows[1].bestAt, kNow - 9);
  for (const auto& [offset, limit] : {std::pair{-1, 1}, {kMaxOffset + 1, 1}, {0, 0}, {0, kPageRows + 1}}) {
    SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(limit));
    EXPECT_FALSE(boardPage(*store_, Period::Day, kNow, offset, limit));
  }
}

// A hidden game leaves every table, the player's view and the places and totals later games get.
TEST_P(Board, HiddenGamesLeaveEveryViewAndLaterPlaces) {
  record("Kari", 500);
  record("Kari", 900); // her best, to be hidden
  record("Ola", 700);
  ASSERT_TRUE(recordGame(*store_, {"Per", 800, kNow, "AAAA", true}));
  const std::int64_t best = lastGameOf("Kari");
  const std::int64_t perGame = lastGameOf("Per");
  act(ModerationAction::HideGame, std::to_string(best));
  const std::int64_t hidePer = act(ModerationAction::HideGame, std::to_string(perGame));
  expectEveryTable({"Ola", "Kari"});
  EXPECT_EQ(page(Period::Week).rows[1].best, 500);
  EXPECT_EQ(countGames(*store_), 4); // nothing deleted
  bool found = true;
  EXPECT_FALSE(playerView(*store_, "Per", kNow, found));
  EXPECT_FALSE(found);
  std::string replay;
  EXPECT_EQ(verifiedReplay(*store_, perGame, replay), StoreOutcome::Refused); // nor its replay
  const std::optional<PlayerView> kari = playerView(*store_, "Kari", kNow, found);
  ASSERT_TRUE(kari);
  ASSERT_EQ(kari->recent.size(), 1u);
  EXPECT_EQ(kari->recent[0].score, 500);
  const Standing later = record("Liv", 600);
  EXPECT_EQ(later.place, 2);
  EXPECT_EQ(later.total, 3);
  // Undone, Per's game counts again, in every table.
  undo(hidePer);
  expectEveryTable({"Per", "Ola", "Liv", "Kari"});
  EXPECT_EQ(verifiedReplay(*store_, perGame, replay), StoreOutcome::Done);
  EXPECT_TRUE(page(Period::Day).rows[0].verified);
  EXPECT_EQ(record("Ny", 750).place, 2);
}

// A rule on a name hides every game of that name in any case, and the games stored under it later.
TEST_P(Board, HiddenNamesStayHiddenInAnyCase) {
  record("Kari", 500);
  record("KARI", 400);
  record("Ola", 700);
  const std::int64_t entry = act(ModerationAction::HideName, "kari");
  expectEveryTable({"Ola"});
  // Stored hidden, the player told the place its score would have.
  const std::optional<Standing> later = recordGame(*store_, {"Kari", 800, kNow, "AAAA", true});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->place, 1);
  EXPECT_EQ(later->total, 1);
  expectEveryTable({"Ola"});
  const std::int64_t laterGame = countGames(*store_).value_or(0); // numbered from 1, none deleted
  std::string replay;
  EXPECT_EQ(verifiedReplay(*store_, laterGame, replay), StoreOutcome::Refused);
  EXPECT_EQ(record("Per", 600).place, 2);
  undo(entry);
  expectEveryTable({"Kari", "Ola", "Per", "KARI"});
  EXPECT_EQ(page(Period::All).rows[0].bestGame, laterGame);
  EXPECT_EQ(verifiedReplay(*store_, laterGame, replay), StoreOutcome::Done);
}

// A game hidden by two rules stays hidden until both are undone.
TEST_P(Board, AGameHiddenTwiceNeedsBothUndone) {
  record("Kari", 900);
  record("Kari", 500);
  record("Ola", 700);
  const std::int64_t best = lastGameOf("Kari") - 1;
  const std::int64_t byName = act(ModerationAction::HideName, "Kari");
  const std::int64_t byGame = act(ModerationAction::HideGame, std::to_string(best));
  expectEveryTable({"Ola"});
  undo(byName);
  expectEveryTable({"Ola", "Kari"});
  EXPECT_EQ(page(Period::Day).rows[1].best, 500);
  undo(byGame);
  expectEveryTable({"Kari", "Ola"});
  EXPECT_EQ(page(Period::Month).rows[0].bestGame, best);
}

TEST_P(Board, BansRefuseNamesAndAddresses) {
  record("Kari", 500);
  record("Ola", 700);
  const std::int64_t name = act(ModerationAction::BanName, "Kari");
  const std::int64_t v6 = act(ModerationAction::BanAddress, "2001:db8:1:2::5");
  act(ModerationAction::BanAddress, "192.0.2.7");
  expectEveryTable({"Ola"}); // a banned name's games are hidden too
  const struct {
    const char* name;
    const char* address;
    Banned expected;
  } cases[] = {
      {"Ola", "192.0.2.8", Banned::No},
      {"Kari", "192.0.2.8", Banned::Name},
      {"KARI", "192.0.2.8", Banned::Name},
      {"Kari", "192.0.2.7", Banned::Name},
      {"Ola", "192.0.2.7", Banned::Address},
      {"Ola", "::ffff:192.0.2.7", Banned::Address},
      {"Ola", "2001:db8:1:2:ffff::1", Banned::Address}, // the same /64
      {"Ola", "2001:db8:1:3::5", Banned::No},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.address);
    EXPECT_EQ(bannedFrom(*store_, c.name, c.address), c.expected);
  }
  undo(name);
  undo(v6);
  EXPECT_EQ(bannedFrom(*store_, "Kari", "2001:db8:1:2::5"), Banned::No);
  expectEveryTable({"Ola", "Kari"});
}

TEST_P(Board, RefusedActionsChangeNothing) {
  record("Kari", 500);
  const std::int64_t game = lastGameOf("Kari");
  act(ModerationAction::HideGame, std::to_string(game));
  act(ModerationAction::BanName, "Ola");
  const std::int64_t address = act(ModerationAction::BanAddress, "192.0.2.7");
  undo(address);
  const struct {
    ModerationAction action;
    std::string target;
    const char* actor;
    const char* reason;
    const char* error;
  } cases[] = {
      {ModerationAction::HideGame, std::to_string(game), "Mod", "again", "already hidden"},
      {ModerationAction::HideGame, "0" + std::to_string(game), "Mod", "again", "already hidden"},
      {ModerationAction::HideGame, "999", "Mod", "why", "no game 999"},
      {ModerationAction::HideGame, "12a", "Mod", "why", "no game number"},
      {ModerationAction::HideGame, "-1", "Mod", "why", "no game number"},
      {ModerationAction::BanName, "OLA", "Mod", "again", "already banned"},
      {ModerationAction::HideName, "\xE2\x80\xAE", "Mod", "why", "no player's name"},
      {ModerationAction::BanAddress, "192.0.2.300", "Mod", "why", "no IP address"},
      {ModerationAction::HideName, "Per", "", "why", "named"},
      {ModerationAction::HideName, "Per", "Mod", "", "reason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(actionName(c.action)) + " " + c.target);
    std::string error;
    EXPECT_FALSE(moderate(*store_, c.action, c.target, c.actor, c.reason, kNow, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  const struct {
    std::int64_t entry;
    const char* actor;
    const char* reason;
    const char* error;
  } undoCases[] = {
      {address, "Lead", "again", "already undone"},
      {99, "Lead", "why", "no moderation entry 99"},
      {address - 1, "", "why", "named"}, // the ban on Ola, still in force
      {address - 1, "Lead", "", "reason"},
  };
  for (const auto& c : undoCases) {
    SCOPED_TRACE("undo " + std::to_string(c.entry) + " by \"" + c.actor + "\" for \"" + c.reason + "\"");
    std::string error;
    EXPECT_FALSE(undoModeration(*store_, c.entry, c.actor, c.reason, kNow, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  EXPECT_EQ(bannedFrom(*store_, "Ola", "192.0.2.8"), Banned::Name);
  const auto log = moderationLog(*store_, 10);
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 3u); // the refusals logged nothing
  EXPECT_EQ((*log)[0].action, ModerationAction::BanAddress);
  EXPECT_EQ((*log)[0].undoneAt, kNow + 1);
  EXPECT_EQ((*log)[0].undoneBy, "Lead");
  EXPECT_EQ((*log)[0].undoReason, "appeal upheld");
  EXPECT_EQ((*log)[0].actor, "Mod"); // the undo keeps who took the action and why
  EXPECT_EQ((*log)[0].reason, "testing");
  EXPECT_EQ((*log)[1].target, "Ola");
  EXPECT_EQ((*log)[1].undoneAt, 0);
  EXPECT_EQ((*log)[1].undoneBy, "");
  EXPECT_EQ((*log)[2].target, std::to_string(game));
  EXPECT_EQ((*log)[2].actor, "Mod");
  EXPECT_EQ((*log)[2].reason, "testing");
  EXPECT_EQ((*log)[2].undoneAt, 0);
  EXPECT_EQ((*log)[2].undoReason, "");
  EXPECT_EQ(moderationLog(*store_, 1)->size(), 1u);
  EXPECT_EQ(actionFromName("ban-address"), ModerationAction::BanAddress);
}

// The player's own view: best, place and total in each period, and the newest visible games.
TEST_P(Board, PlayersSeeTheirBestInEachPeriod) {
  const std::int64_t lastMonth = utc(2026, 11, 20, 12);
  const std::int64_t lastWeek = utc(2026, 12, 9, 12);
  record("Kari", 950, lastMonth);
  record("Ola", 990, lastMonth);
  record("Kari", 800, lastWeek);
  record("Per", 850, lastWeek);
  for (int i = 0; i < kRecentGames; ++i) {
    record("Kari", 100 + i, kNow);
  }
  record("Ola", 600, kNow);
  bool found = false;
  const std::optional<PlayerView> view = playerView(*store_, "Kari", kNow, found);
  ASSERT_TRUE(view);
  EXPECT_TRUE(found);
  const struct {
    Period period;
    std::int32_t best;
    std::int32_t place;
    std::int64_t total;
  } expected[] = {
      {Period::Day, 100 + kRecentGames - 1, 2, 2},
      {Period::Week, 100 + kRecentGames - 1, 2, 2},
      {Period::Month, 800, 2, 3},
      {Period::All, 950, 2, 3},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(periodName(e.period));
    const auto index = static_cast<std::size_t>(e.period);
    EXPECT_EQ(view->best[index].best, e.best);
    EXPECT_EQ(view->best[index].place, e.place);
    EXPECT_EQ(view->totals[index], e.total);
  }
  ASSERT_EQ(view->recent.size(), static_cast<std::size_t>(kRecentGames));
  EXPECT_EQ(view->recent.front().score, 100 + kRecentGames - 1); // newest first
  EXPECT_EQ(view->recent.back().score, 100);
  EXPECT_FALSE(playerView(*store_, "kari", kNow, found));
  EXPECT_FALSE(found);
  // Per played last week only: nothing this week.
  const std::optional<PlayerView> per = playerView(*store_, "Per", kNow, found);
  ASSERT_TRUE(per);
  EXPECT_EQ(per->best[static_cast<std::size_t>(Period::Week)].place, 0);
  EXPECT_EQ(per->best[static_cast<std::size_t>(Period::Month)].place, 1);
}

// Started in another zone, the server rebuilds the day's table in it.
TEST_P(Board, AnotherZoneRebuildsThePeriods) {
  const std::int64_t now = utc(2026, 12, 14, 23, 40);
  record("Evening", 500, utc(2026, 12, 14, 22, 30)); // 23:30 in Oslo: the day before there
  record("Night", 400, utc(2026, 12, 14, 23, 30));   // 00:30 on 15 December in Oslo
  EXPECT_EQ(namesOf(page(Period::Day, now).rows), (std::vector<std::string>{"Evening", "Night"}));
  closeStore(*store_);
  ASSERT_TRUE(setTimeZone("Europe/Oslo"));
  store_ = open();
  EXPECT_EQ(namesOf(page(Period::Day, now).rows), std::vector<std::string>{"Night"});
  EXPECT_EQ(namesOf(page(Period::Day, utc(2026, 12, 14, 12)).rows), std::vector<std::string>{"Evening"});
  EXPECT_EQ(countGames(*store_), 2);
  closeStore(*store_);
  ASSERT_TRUE(setTimeZone("UTC"));
  store_ = open();
  EXPECT_EQ(namesOf(page(Period::Day, now).rows), (std::vector<std::string>{"Evening", "Night"}));
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Board, ::testing::ValuesIn(kBackEnds), backEndName);

// --- A database of the previous release (schema 3) keeps every game

TEST(BoardMigration, Schema3KeepsEveryGameInEveryTable) {
  ASSERT_TRUE(setTimeZone("UTC"));
  const TestDatabase database(BackEnd::Sqlite);
  database.loadSchema1();
  std::string error;
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database.location().c_str(), &raw), SQLITE_OK);
    const Connection db(raw);
    ASSERT_TRUE(sqliteMigrate(db.get(), 3, error)) << error;
    ASSERT_TRUE(exec(db.get(),
                     "INSERT INTO games (name, score, played_at, verified) VALUES ('Ny', 900, 1797213740, 1);"
                     "INSERT INTO players (name, best, best_at, best_game) VALUES ('Ny', 900, 1797213740, "
                     "last_insert_rowid())",
                     error))
        << error;
  }
  std::optional<Store> store = openStore(database.location(), error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(countGames(*store), kSchema1Games + 1);
  const std::int64_t now = 1797213740; // the fixture's games were played within this minute
  const auto all = boardPage(*store, Period::All, now, 0, kPageRows);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->total, static_cast<std::int64_t>(std::size(kSchema1Bests)) + 1);
  for (const Period period : {Period::Day, Period::Week, Period::Month}) {
    SCOPED_TRACE(periodName(period));
    const auto shown = boardPage(*store, period, now, 0, kPageRows);
    ASSERT_TRUE(shown);
    EXPECT_EQ(namesOf(shown->rows), namesOf(all->rows));
    EXPECT_EQ(placesOf(shown->rows), placesOf(all->rows));
    EXPECT_EQ(shown->total, all->total);
    ASSERT_GE(shown->rows.size(), 2u);
    EXPECT_TRUE(shown->rows[1].verified);
  }
  bool found = false;
  const auto kari = playerView(*store, "Kari", now, found);
  ASSERT_TRUE(kari);
  EXPECT_EQ(kari->recent.size(), 3u);
  EXPECT_EQ(kari->best[static_cast<std::size_t>(Period::Day)].best, 700);
  closeStore(*store);
}

} // namespace

// frostlyn-scored admin as the operator runs it: a process of its own on the database a running
// server uses, and what players see of each action and of its undoing.

#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/admin.hpp"
#include "server/store.hpp"
#include "server_fixture.hpp"
#include "test_database.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <fstream>

namespace {

struct AdminRun {
  int status = -1;
  std::string output; // its stdout and stderr together
};

AdminRun runAdmin(std::vector<std::string> args, const std::filesystem::path& folder) {
  static int runs = 0;
  const std::filesystem::path output = folder / ("admin" + std::to_string(++runs) + ".txt");
  args.insert(args.begin(), kAdminCommand);
  const int status = runScored(args, output);
  return {status, readFile(output)};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class AdminOnLiveServer : public ::testing::TestWithParam<BackEnd> {
protected:
  static void SetUpTestSuite() {
    certDir_ = std::make_unique<TempDir>();
    certs_ = makeTestCertificates(certDir_->path());
  }
  static void TearDownTestSuite() { certDir_.reset(); }

  void SetUp() override {
    process_ =
        startScored({"--listen", "127.0.0.1:0", "--db", database_.location(), "--cert",
                     certs_.serverCert.string(), "--key", certs_.serverKey.string(), "--rate", "1000000"},
                    dir_.path() / "server.txt");
    ASSERT_TRUE(process_);
  }
  void TearDown() override {
    if (process_) {
      EXPECT_EQ(stopScored(*process_, SIGTERM), 0);
    }
  }

  ClientTarget target() const { return {process_->port, certs_.caFile, "127.0.0.1", 15, ""}; }

  ClientReply submit(std::int32_t score, const std::string& name) const {
    const auto reply = httpPost(target(), kSubmitPath, gameForm(score, name), kFormContentType);
    return reply.value_or(ClientReply{});
  }

  // Accepted, with this place and total.
  void expectStanding(std::int32_t score, const std::string& name, int place, int total) const {
    SCOPED_TRACE(name);
    const ClientReply reply = submit(score, name);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(contains(reply.body, "\"plass\":" + std::to_string(place) + ",")) << reply.body;
    EXPECT_TRUE(contains(reply.body, "\"totalt\":" + std::to_string(total))) << reply.body;
  }

  // Refused as the game shows it: 403, not ok, the reason in "grunn"; nothing stored.
  void expectBanned(const ClientReply& reply, const std::string& why) const {
    EXPECT_EQ(reply.status, 403) << reply.body;
    EXPECT_TRUE(contains(reply.body, "\"ok\":false")) << reply.body;
    EXPECT_TRUE(contains(reply.body, "\"grunn\":\"")) << reply.body;
    EXPECT_TRUE(contains(reply.body, why)) << reply.body;
  }

  std::string top() const {
    const auto reply = httpGet(target(), std::string(kTopPath) + "?limit=100");
    return reply && reply->status == 200 ? reply->body
                                         : "no table: " + std::to_string(reply ? reply->status : 0);
  }

  std::int64_t storedGames() const {
    std::string error;
    std::optional<Store> store = openStore(database_.location(), error);
    if (!store) {
      ADD_FAILURE() << error;
      return -1;
    }
    const std::int64_t games = countGames(*store).value_or(-1);
    closeStore(*store);
    return games;
  }

  AdminRun admin(std::vector<std::string> args) {
    args.insert(args.end(), {"--db", database_.location()});
    return runAdmin(args, dir_.path());
  }

  // An action that must be taken; its log entry's number.
  std::string act(std::vector<std::string> args) {
    const AdminRun run = admin(args);
    EXPECT_EQ(run.status, kAdminDone) << run.output;
    const std::size_t at = run.output.find("entry ");
    return at == std::string::npos ? "?" : run.output.substr(at + 6, run.output.find(':', at) - at - 6);
  }

  void undo(const std::string& entry) {
    const AdminRun run = admin({"undo", entry, "--reason", "appeal upheld", "--by", "lead"});
    EXPECT_EQ(run.status, kAdminDone) << run.output;
  }

  TempDir dir_;
  TestDatabase database_{GetParam()};
  std::optional<ScoredProcess> process_;
  static inline std::unique_ptr<TempDir> certDir_;
  static inline TestCertificates certs_;
};

// Games are numbered as they come, from 1 in a new database.
TEST_P(AdminOnLiveServer, HiddenGameLeavesTheTableAndLaterStandingsUntilUndone) {
  expectStanding(500, "Kari", 1, 1); // game 1
  expectStanding(300, "Ola", 2, 2);
  expectStanding(100, "Per", 3, 3);
  const std::string entry = act({"hide-game", "1", "--reason", "played with a trainer", "--by", "moderator"});
  EXPECT_FALSE(contains(top(), "Kari"));
  EXPECT_TRUE(contains(top(), "\"totalt\":2,")) << top();
  expectStanding(200, "Liv", 2, 3);

  const AdminRun again = admin({"hide-game", "1", "--reason", "twice"});
  EXPECT_EQ(again.status, kAdminRefused) << again.output;

  undo(entry);
  EXPECT_TRUE(contains(top(), "Kari"));
  expectStanding(50, "Eva", 5, 5);

  const AdminRun log = admin({"log"});
  EXPECT_EQ(log.status, kAdminDone) << log.output;
  for (const char* part :
       {"ENTRY", "hide-game", "moderator", "played with a trainer", "UNDONE BY", "lead", "appeal upheld"}) {
    EXPECT_TRUE(contains(log.output, part)) << part << " in\n" << log.output;
  }
  // The undo is noted: the entry's UNDONE columns hold a time, who and why, not "-".
  EXPECT_FALSE(contains(log.output, "  -")) << log.output;
}

TEST_P(AdminOnLiveServer, BannedNameIsRefusedUntilUndone) {
  expectStanding(500, "Kari", 1, 1);
  const std::string entry = act({"ban-name", "Kari", "--reason", "offensive"});
  expectBanned(submit(700, "Kari"), "name is banned");
  EXPECT_EQ(storedGames(), 1);
  expectStanding(300, "Ola", 1, 1); // a banned name's games leave the table too

  const AdminRun again = admin({"ban-name", "Kari", "--reason", "twice"});
  EXPECT_EQ(again.status, kAdminRefused) << again.output;

  undo(entry);
  expectStanding(700, "Kari", 1, 2);
  const AdminRun log = admin({"log", "5"});
  EXPECT_TRUE(contains(log.output, "offensive")) << log.output;
  EXPECT_TRUE(contains(log.output, "ban-name")) << log.output;
}

TEST_P(AdminOnLiveServer, BannedAddressIsRefusedSubmissionsAndSessionsUntilUndone) {
  const std::string entry = act({"ban-address", "127.0.0.1", "--reason", "flooding"});
  expectBanned(submit(100, "Kari"), "this address are banned");
  const auto session = httpPost(
      target(), kSessionPath,
      std::string(kFieldApiKey) + "=" + kDefaultApiKey + "&" + kFieldGame + "=" + kGameId, kFormContentType);
  ASSERT_TRUE(session);
  expectBanned(*session, "this address are banned");
  EXPECT_EQ(storedGames(), 0);

  undo(entry);
  expectStanding(100, "Kari", 1, 1);
  const AdminRun log = admin({"log"});
  EXPECT_TRUE(contains(log.output, "127.0.0.1")) << log.output;
  EXPECT_TRUE(contains(log.output, "flooding")) << log.output;
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, AdminOnLiveServer, ::testing::ValuesIn(kBackEnds), backEndName);

// --- The command line's refusals, before or after the database is opened

TEST(AdminCommandLine, BadCommandLinesAreRefusedClearly) {
  const TempDir dir;
  const std::string db = (dir.path() / "s.db").string();
  std::string error;
  ASSERT_TRUE(openStore(db, error)) << error; // an empty database, as a server leaves it
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* output; // a part of what it prints
  } cases[] = {
      {"help", {"--help"}, kAdminDone, "ban-address ADDRESS"},
      {"no subcommand", {"--db", db}, kAdminUsage, "which subcommand?"},
      {"unknown subcommand",
       {"ban-player", "Kari", "--db", db},
       kAdminUsage,
       "unknown subcommand \"ban-player\""},
      {"unknown option", {"log", "--force", "--db", db}, kAdminUsage, "unknown option --force"},
      {"action without a reason", {"ban-name", "Kari", "--db", db}, kAdminUsage, "wants --reason"},
      {"blank reason", {"ban-name", "Kari", "--reason", "  ", "--db", db}, kAdminUsage, "wants --reason"},
      {"no operand", {"hide-name", "--reason", "x", "--db", db}, kAdminUsage, "hide-name wants its NAME"},
      {"two operands", {"hide-game", "1", "2", "--reason", "x", "--db", db}, kAdminUsage, "takes one ID"},
      {"game that is no number",
       {"hide-game", "1a", "--reason", "x", "--db", db},
       kAdminUsage,
       "no game number"},
      {"game zero", {"hide-game", "0", "--reason", "x", "--db", db}, kAdminUsage, "no game number"},
      {"bad address",
       {"ban-address", "300.1.2.3", "--reason", "x", "--db", db},
       kAdminUsage,
       "no IPv4 or IPv6"},
      {"address range",
       {"ban-address", "10.0.0.0/8", "--reason", "x", "--db", db},
       kAdminUsage,
       "no IPv4 or IPv6"},
      {"name no player can have",
       {"ban-name", "", "--reason", "x", "--db", db},
       kAdminUsage,
       "no name a player"},
      {"undo without a reason",
       {"undo", "1", "--by", "lead", "--db", db},
       kAdminUsage,
       "undo wants --reason"},
      {"undo with a blank reason",
       {"undo", "1", "--reason", " ", "--db", db},
       kAdminUsage,
       "undo wants --reason"},
      {"log with a reason", {"log", "--reason", "x", "--db", db}, kAdminUsage, "takes neither"},
      {"count of zero", {"log", "0", "--db", db}, kAdminUsage, "the count is 1 to"},
      {"option without its value", {"log", "--db"}, kAdminUsage, "--db wants a value"},
      {"unknown scheme", {"log", "--db", "sqlite:s.db"}, kAdminUsage, "neither a PostgreSQL database"},
      {"no such game",
       {"hide-game", "99", "--reason", "x", "--db", db},
       kAdminRefused,
       "hide-game 99 refused"},
      {"no such entry", {"undo", "99", "--reason", "x", "--db", db}, kAdminRefused, "cannot undo entry 99"},
      {"file that is not there",
       {"log", "--db", (dir.path() / "typo.db").string()},
       kAdminNoStore,
       "no database at"},
      {"PostgreSQL that is not there",
       {"log", "--db", "postgresql://frostlyn:hemmelig@127.0.0.1:1/scores"},
       kAdminNoStore,
       "cannot open scores on 127.0.0.1:1 (PostgreSQL): the connection string holds a password"},
      {"PostgreSQL unreachable",
       {"log", "--db", "postgresql://frostlyn@127.0.0.1:1/scores"},
       kAdminNoStore,
       "cannot open scores on 127.0.0.1:1 (PostgreSQL): connection to server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AdminRun run = runAdmin(c.args, dir.path());
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(contains(run.output, c.output)) << run.output;
    EXPECT_FALSE(contains(run.output, "hemmelig")) << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "typo.db"));
}

// A database a newer server made is left as it is: neither migrated nor moderated.
TEST(AdminCommandLine, RefusesADatabaseOfANewerSchema) {
  const TempDir dir;
  const std::filesystem::path db = dir.path() / "s.db";
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(handle, "CREATE TABLE later (x); PRAGMA user_version = 99", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(handle);
  const std::string before = readFile(db);

  const AdminRun run = runAdmin({"ban-name", "Kari", "--reason", "x", "--db", db.string()}, dir.path());
  EXPECT_EQ(run.status, kAdminNoStore) << run.output;
  EXPECT_TRUE(contains(run.output, "newer")) << run.output;
  EXPECT_TRUE(readFile(db) == before) << "the database was changed";
  EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal"));
}

// The log's table lines up its columns whatever the lengths, and a control character in a reason
// cannot break a line of it.
TEST(AdminCommandLine, LogTableLinesUp) {
  const std::vector<ModerationEntry> entries{
      {12, 1'800'000'000, ModerationAction::BanAddress, "2001:db8::1", "root", "flooding\nthe table", 0, "",
       ""},
      {3, 1'700'000'000, ModerationAction::HideName, "\xC3\x85se", "moderator", "rude", 1'700'000'600,
       "\xC3\x85sa", "a typo\tof\rhers"},
  };
  const std::string table = moderationTable(entries);
  EXPECT_EQ(
      table,
      "ENTRY  TIME (UTC)        ACTION       TARGET       BY         REASON              UNDONE            "
      "UNDONE BY  UNDO REASON\n"
      "12     2027-01-15 08:00  ban-address  2001:db8::1  root       flooding?the table  -                 "
      "-          -\n"
      "3      2023-11-14 22:13  hide-name    \xC3\x85se          moderator  rude                "
      "2023-11-14 22:23  \xC3\x85sa        a typo?of?hers\n");
}

} // namespace

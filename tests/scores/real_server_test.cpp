// The game's own client, settings and worker against the real frostlyn-scored over
// TLS, with a certificate made at test time and passed as the player would.

#include "app/game.hpp"
#include "app/input.hpp"
#include "app/loop.hpp"
#include "replay/replay_file.hpp"
#include "scored_process.hpp"
#include "scores/submit.hpp"
#include "scores/trust.hpp"
#include "scores/worker.hpp"
#include "support/name_cases.hpp"
#include "support/replay_games.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <utf8proc.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// The code points of UTF-8 text, as a player types them one after the other.
std::vector<sf::Uint32> codePointsOf(const std::string& text) {
  std::vector<sf::Uint32> points;
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t point = 0;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                         static_cast<utf8proc_ssize_t>(text.size() - at), &point);
    points.push_back(static_cast<sf::Uint32>(point));
    at += static_cast<std::size_t>(length);
  }
  return points;
}

// The names of the stored games, oldest first.
std::vector<std::string> storedNames(const std::filesystem::path& database) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  std::vector<std::string> names;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT name FROM games ORDER BY id", -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      names.emplace_back(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return names;
}

class GameAgainstScored : public ::testing::Test {
protected:
  void SetUp() override {
    certs_ = makeTestCertificates(dir_.path());
    process_ = startScored({"--listen", "127.0.0.1:0", "--db", (dir_.path() / "s.db").string(), "--cert",
                            certs_.serverCert.string(), "--key", certs_.serverKey.string()},
                           dir_.path() / "server.txt");
    ASSERT_TRUE(process_);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
  void TearDown() override {
    if (process_) {
      EXPECT_EQ(stopScored(*process_, SIGTERM), 0);
    }
    for (const char* name :
         {"FROSTLYN_SCORE_HOST", "FROSTLYN_SCORE_PORT", "FROSTLYN_CA_BUNDLE", "FROSTLYN_API_KEY"}) {
      ::unsetenv(name);
    }
  }

  // The game's start-up reading of the environment, as a player who hosts a server sets it.
  void pointGameAtServer(const char* apiKey) const {
    ::setenv("FROSTLYN_SCORE_HOST", "127.0.0.1", 1);
    ::setenv("FROSTLYN_SCORE_PORT", std::to_string(process_->port).c_str(), 1);
    ::setenv("FROSTLYN_CA_BUNDLE", certs_.caFile.c_str(), 1);
    apiKey != nullptr ? ::setenv("FROSTLYN_API_KEY", apiKey, 1) : ::unsetenv("FROSTLYN_API_KEY");
    initNetwork();
  }

  // Enter on the name-entry screen, then frames until the worker has reported.
  std::unique_ptr<Game> confirmName(std::int32_t score, const std::string& name) const {
    auto game = makeTestGame();
    game->sim.state = GameState::NameEntry;
    game->sim.score = score;
    game->playerName = name;
    ::confirmName(*game);
    EXPECT_EQ(game->sim.state, GameState::Submitting);
    awaitOutcome(*game);
    return game;
  }

  static void awaitOutcome(Game& game) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (game.sim.state == GameState::Submitting && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      advanceFrame(game, 1.0f / 60);
    }
  }

  TempDir dir_;
  ScratchDir scratch_; // the game's score file goes here
  TestCertificates certs_;
  std::optional<ScoredProcess> process_;
};

TEST_F(GameAgainstScored, PlaceAndTotalOnTheResultScreenComeFromTheServer) {
  pointGameAtServer(nullptr); // the built-in key on both sides
  const struct {
    const char* name;
    std::int32_t score;
    std::int32_t place;
    std::int32_t total;
  } games[] = {
      {"Kari", 1500, 1, 1}, {"Ola & \xC3\x86rlig", 2500, 1, 2},
      {"Per", 1500, 2, 3}, // ties with Kari: both second
      {"Kari", 900, 2, 3}, // her worse game: her best still counts
      {"Liv", 100, 4, 4},
  };
  for (const auto& g : games) {
    SCOPED_TRACE(g.name);
    const auto game = confirmName(g.score, g.name);
    EXPECT_EQ(game->sim.state, GameState::SubmitResult);
    EXPECT_TRUE(game->submission->outcome.ok);
    EXPECT_EQ(game->submission->outcome.place, g.place);
    EXPECT_EQ(game->submission->outcome.total, g.total);
  }
}

// Each name typed key by key and confirmed with Enter: the game sends only names the server takes,
// and the server stores them as the game sent them; a name with nothing visible is not sent.
TEST_F(GameAgainstScored, TypedNamesAreSentAsTheServerStoresThem) {
  pointGameAtServer(nullptr);
  std::vector<std::string> sent;
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.label);
    auto game = makeTestGame();
    game->sim.state = GameState::NameEntry;
    game->sim.score = 100;
    for (const sf::Uint32 point : codePointsOf(c.text)) {
      handleEvent(*game, textEvent(point));
    }
    handleEvent(*game, keyEvent(sf::Keyboard::Return));
    if (!c.typed) {
      EXPECT_EQ(game->sim.state, GameState::NameEntry);
      EXPECT_TRUE(game->scores.highScores.empty());
      continue;
    }
    EXPECT_EQ(game->playerName, *c.typed);
    awaitOutcome(*game);
    EXPECT_EQ(game->sim.state, GameState::SubmitResult);
    EXPECT_TRUE(game->submission->outcome.ok);
    ASSERT_FALSE(game->scores.highScores.empty());
    EXPECT_EQ(game->scores.highScores.front().name, *c.typed);
    sent.push_back(*c.typed);
  }
  EXPECT_EQ(storedNames(dir_.path() / "s.db"), sent);
}

TEST_F(GameAgainstScored, WrongKeyIsRefusedAndTheGameShowsItsOwnTable) {
  pointGameAtServer("FEILNOKKEL00");
  const auto game = confirmName(1200, "Kari");
  EXPECT_EQ(game->sim.state, GameState::HighScoreTable);
  EXPECT_FALSE(game->submission->outcome.ok);
  EXPECT_EQ(game->submission->outcome.place, 0);
  EXPECT_EQ(game->scores.highScores.front().name, "Kari"); // kept locally all the same

  // The server stored nothing: the next accepted game is its first player.
  ServerSettings rightKey = readServerSettings();
  rightKey.apiKey = kDefaultApiKey;
  const SubmitOutcome outcome = submitScore(rightKey, 10, "Ola");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.total, 1);
}

// A name the operator banned: the game tells the player why, in the server's words and not as a
// wrong key, and keeps the score in its own table.
TEST_F(GameAgainstScored, BannedNameIsRefusedAndThePlayerIsToldWhy) {
  pointGameAtServer(nullptr);
  ASSERT_EQ(runScored({"admin", "ban-name", "Kari", "--reason", "offensive", "--db",
                       (dir_.path() / "s.db").string()},
                      dir_.path() / "admin.txt"),
            0)
      << readFile(dir_.path() / "admin.txt");
  ::testing::internal::CaptureStderr();
  const auto game = confirmName(1200, "Kari");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(game->sim.state, GameState::HighScoreTable);
  EXPECT_FALSE(game->submission->outcome.ok);
  EXPECT_EQ(game->scores.highScores.front().name, "Kari");
  EXPECT_NE(printed.find("refused the score (HTTP 403): this name is banned"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("API key"), std::string::npos) << printed;
  EXPECT_TRUE(storedNames(dir_.path() / "s.db").empty());
}

TEST_F(GameAgainstScored, KeyFromAFileOnTheServerAndTheEnvironmentInTheGame) {
  EXPECT_EQ(stopScored(*process_, SIGTERM), 0);
  std::ofstream(dir_.path() / "key.txt") << "EGENKLUBB123\n";
  process_ = startScored({"--listen", "127.0.0.1:0", "--db", (dir_.path() / "s.db").string(), "--cert",
                          certs_.serverCert.string(), "--key", certs_.serverKey.string(), "--api-key-file",
                          (dir_.path() / "key.txt").string()},
                         dir_.path() / "server2.txt");
  ASSERT_TRUE(process_);
  const struct {
    const char* key;
    bool ok;
  } cases[] = {{nullptr, false}, {"EGENKLUBB123", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? c.key : "built-in key");
    pointGameAtServer(c.key);
    EXPECT_EQ(submitScore(777, "Kari").ok, c.ok);
  }
}

// The server killed while the game's request is inside it (held there by another connection's lock
// on the database): the client reports a failure, the game goes on to its own table with the score,
// and the server, started again, has not stored the game.
TEST_F(GameAgainstScored, ServerKilledInTheMiddleOfARequestFailsTheSubmissionAndTheGameGoesOn) {
  pointGameAtServer(nullptr);
  // The client's own limits lie far beyond the wait below: only the kill can end the exchange.
  ServerSettings patient = networkSettings();
  patient.stallTime = 3600;
  patient.totalTimeout = 3600;
  initNetwork(patient);
  sqlite3* lock = nullptr;
  ASSERT_EQ(sqlite3_open((dir_.path() / "s.db").c_str(), &lock), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto game = makeTestGame();
  game->sim.state = GameState::NameEntry;
  game->sim.score = 4200;
  game->playerName = "Kari";
  ::confirmName(*game);
  // The exchange takes milliseconds; the server then waits up to its busy time-out for the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_FALSE(game->submission->done.load()) << "the request was not held in the server";
  EXPECT_EQ(stopScored(*process_, SIGKILL), 128 + SIGKILL);
  process_.reset();
  // The bound only guards against a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (game->sim.state == GameState::Submitting && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    advanceFrame(*game, 1.0f / 60);
  }
  sqlite3_close(lock);
  EXPECT_EQ(game->sim.state, GameState::HighScoreTable);
  EXPECT_FALSE(game->submission->outcome.ok);
  ASSERT_EQ(game->scores.highScores.size(), 1u);
  EXPECT_EQ(game->scores.highScores.front().name, "Kari");
  handleEvent(*game, keyEvent(sf::Keyboard::Space));
  EXPECT_EQ(game->sim.state, GameState::Menu);

  process_ = startScored({"--listen", "127.0.0.1:0", "--db", (dir_.path() / "s.db").string(), "--cert",
                          certs_.serverCert.string(), "--key", certs_.serverKey.string()},
                         dir_.path() / "server2.txt");
  ASSERT_TRUE(process_);
  pointGameAtServer(nullptr);
  const SubmitOutcome next = submitScore(10, "Ola");
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(next.total, 1); // Kari's game was never stored
}

// A game's session, upload and named score, each from a worker thread of its own as the game
// sends them, share one connection while the server keeps it alive: one tunnel through the
// player's proxy, so one TLS handshake, and the game ranked verified with its session.
TEST_F(GameAgainstScored, SessionUploadAndNamedScoreShareOneConnection) {
  // Recording the game here takes longer than the default idle time-out; a player's takes minutes.
  EXPECT_EQ(stopScored(*process_, SIGTERM), 0);
  process_ =
      startScored({"--listen", "127.0.0.1:0", "--db", (dir_.path() / "s.db").string(), "--cert",
                   certs_.serverCert.string(), "--key", certs_.serverKey.string(), "--idle-timeout", "600"},
                  dir_.path() / "server2.txt");
  ASSERT_TRUE(process_);
  pointGameAtServer(nullptr);
  const ConnectProxy proxy;
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
  const ScopedEnvironment environment({{"https_proxy", address.c_str()}, {"no_proxy", nullptr}});
  const ServerSettings server = networkSettings();
  const auto onAThreadOfItsOwn = [](auto work) {
    decltype(work()) result;
    std::thread([&] { result = work(); }).join();
    return result;
  };

  const std::optional<ScoreSession> session = onAThreadOfItsOwn([&] { return requestSession(server); });
  ASSERT_TRUE(session);
  const RecordedGame game = firstFinishedGame(11, 200000, false, SessionFeed{0, session->randomState});
  const UploadOutcome upload = onAThreadOfItsOwn(
      [&] { return uploadReplay(server, game.end.score, session->id, writeReplay(game.replay)); });
  ASSERT_FALSE(upload.receipt.empty()) << upload.status << " " << upload.reason;
  const SubmitOutcome named =
      onAThreadOfItsOwn([&] { return submitScore(server, game.end.score, "Kari", upload.receipt); });
  EXPECT_TRUE(named.ok) << named.failure;
  EXPECT_EQ(proxy.requestLines(),
            std::vector<std::string>{"CONNECT 127.0.0.1:" + std::to_string(process_->port) + " HTTP/1.1"});
}

} // namespace

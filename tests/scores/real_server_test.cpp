// The game's own client, settings and worker against the real frostlyn-scored over
// TLS, with a certificate made at test time and passed as the player would.

#include "app/game.hpp"
#include "app/input.hpp"
#include "app/loop.hpp"
#include "scored_process.hpp"
#include "scores/submit.hpp"
#include "scores/worker.hpp"
#include "support/test_support.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (game->sim.state == GameState::Submitting && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      advanceFrame(*game, 1.0f / 60);
    }
    return game;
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
  const auto killed = std::chrono::steady_clock::now();
  while (game->sim.state == GameState::Submitting &&
         std::chrono::steady_clock::now() - killed < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    advanceFrame(*game, 1.0f / 60);
  }
  sqlite3_close(lock);
  EXPECT_EQ(game->sim.state, GameState::HighScoreTable);
  EXPECT_FALSE(game->submission->outcome.ok);
  ASSERT_EQ(game->scores.highScores.size(), 1u);
  EXPECT_EQ(game->scores.highScores.front().name, "Kari");
  // Well before the client's own time-outs: the kill ended the exchange.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(5));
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

} // namespace

// What the trusted-score routes leave in /metrics: sessions, uploads and replay downloads counted
// under their own names, the verifications timed, the queue gauge fed by the pool, and the new
// store calls timed under their operations.

#include "http_client.hpp"
#include "replay/replay_file.hpp"
#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/routes.hpp"
#include "server/tokens.hpp"
#include "server/verify_pool.hpp"
#include "server_fixture.hpp"
#include "support/replay_games.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <signal.h>
#include <sstream>

namespace {

// The value of one series as /metrics writes it (`series` with its labels, in their order), or -1.
double seriesValue(const std::string& metrics, const std::string& series) {
  std::istringstream lines(metrics);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(series + " ")) {
      return std::stod(line.substr(series.size() + 1));
    }
  }
  return -1;
}

std::string requests(const std::string& route, int status) {
  return "frostlyn_scored_requests_total{route=\"" + route + "\",status=\"" + std::to_string(status) + "\"}";
}

std::string databaseCount(const std::string& operation) {
  return "frostlyn_scored_database_seconds_count{operation=\"" + operation + "\"}";
}

std::string jsonText(const std::string& json, const std::string& key) {
  std::smatch match;
  return std::regex_search(json, match, std::regex("\"" + key + "\":\"([^\"]*)\"")) ? match[1].str() : "";
}

std::string uploadForm(const Replay& replay) {
  return std::string(kFieldApiKey) + "=" + kDefaultApiKey + "&" + kFieldGame + "=" + kGameId + "&" +
         kFieldScore + "=" + std::to_string(replay.header.score) + "&" + kFieldReplay + "=" +
         encodeBase64Url(writeReplay(replay));
}

// The real program: a session, an upload, its named submission and the replay's download, each
// counted by name, with the verification and the store's new operations.
TEST(TrustedMetrics, TheRealProgramCountsSessionsUploadsAndReplays) {
  TempDir dir;
  const TestCertificates certs = makeTestCertificates(dir.path());
  std::optional<ScoredProcess> process =
      startScored({"--listen", "127.0.0.1:0", "--db", (dir.path() / "scores.db").string(), "--cert",
                   certs.serverCert.string(), "--key", certs.serverKey.string(), "--accept", "verified",
                   "--verify-workers", "1"},
                  dir.path() / "out.txt");
  ASSERT_TRUE(process);
  const ClientTarget target{process->port, certs.caFile, "127.0.0.1", 60, ""};
  const auto post = [&](const std::string& path, const std::string& body) {
    return httpPost(target, path, body, kFormContentType).value_or(ClientReply{});
  };
  EXPECT_EQ(
      post(kSessionPath, std::string(kFieldApiKey) + "=" + kDefaultApiKey + "&" + kFieldGame + "=" + kGameId)
          .status,
      200);
  const Replay& replay = firstFinishedGame(11).replay;
  const ClientReply uploaded = post(kSubmitPath, uploadForm(replay));
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  EXPECT_EQ(post(kSubmitPath, uploadForm(replay)).status, 422); // the same replay again
  const ClientReply named = post(kSubmitPath, gameForm(replay.header.score, "Kari") + "&" + kFieldReceipt +
                                                  "=" + jsonText(uploaded.body, kReceiptKey));
  ASSERT_EQ(named.status, 200) << named.body;
  const std::string replayPath = std::string(kReplayPathPrefix) + "1" + kReplayExtension;
  EXPECT_EQ(httpGet(target, replayPath).value_or(ClientReply{}).status, 200);
  EXPECT_EQ(httpGet(target, "/replay/2.frostlyn-replay").value_or(ClientReply{}).status, 404);

  const std::optional<ClientReply> metrics = httpGet(target, kMetricsPath);
  ASSERT_TRUE(metrics);
  ASSERT_EQ(metrics->status, 200);
  const std::string& text = metrics->body;
  EXPECT_EQ(seriesValue(text, requests("/session", 200)), 1);
  EXPECT_EQ(seriesValue(text, requests("upload", 200)), 1);
  EXPECT_EQ(seriesValue(text, requests("upload", 422)), 1);
  EXPECT_EQ(seriesValue(text, requests("/highscores.php", 200)), 1);
  EXPECT_EQ(seriesValue(text, requests("/replay/", 200)), 1);
  EXPECT_EQ(seriesValue(text, requests("/replay/", 404)), 1);
  EXPECT_EQ(seriesValue(text, requests("other", 200)), -1); // none: a series comes with its first request
  // Only the named submission is a submission's time; the upload's is its verification's.
  EXPECT_EQ(seriesValue(text, "frostlyn_scored_submission_seconds_count"), 1);
  EXPECT_EQ(seriesValue(text, "frostlyn_scored_verification_seconds_count"), 1);
  EXPECT_EQ(seriesValue(text, "frostlyn_scored_verification_queue_replays"), 0);
  for (const char* operation :
       {"add_session", "keep_receipt", "take_receipt", "record_game", "read_replay", "store_refusal"}) {
    EXPECT_GE(seriesValue(text, databaseCount(operation)), 1) << operation;
  }
  EXPECT_EQ(seriesValue(text, databaseCount("replay_seen")), 2);
  stopScored(*process, SIGTERM);
}

// The pool says how many replays wait or are verified, as each comes and goes.
TEST(TrustedMetrics, ThePoolFeedsTheQueueGauge) {
  VerifyPool pool;
  std::vector<std::size_t> loads;
  pool.onLoad = [&loads](std::size_t load) { loads.push_back(load); };
  startVerifyPool(pool, 1, 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(offerVerification(pool, [released] { released.wait(); }));
  ASSERT_TRUE(offerVerification(pool, [] {}));
  EXPECT_FALSE(offerVerification(pool, [] {})); // full: not counted
  release.set_value();
  stopVerifyPool(pool);
  EXPECT_EQ(loads, (std::vector<std::size_t>{1, 2, 1, 0}));
}

} // namespace

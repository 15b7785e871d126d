// Trusted scores against the real frostlyn-scored over TLS: honest replays are ranked and marked
// verified, and each cheat is refused with its reason, stored (never ranked) and logged.

#include "replay/frame_codec.hpp"
#include "replay/replay_file.hpp"
#include "replay/verify.hpp"
#include "scored_process.hpp"
#include "scores/protocol.hpp"
#include "server/board_links.hpp"
#include "server/caching.hpp"
#include "server/store.hpp"
#include "server/tokens.hpp"
#include "server/verify_pool.hpp"
#include "server_fixture.hpp"
#include "support/replay_games.hpp"
#include "test_database.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

namespace {

// The value of a JSON string member, or empty.
std::string jsonText(const std::string& json, const std::string& key) {
  std::smatch match;
  return std::regex_search(json, match, std::regex("\"" + key + "\":\"([^\"]*)\"")) ? match[1].str() : "";
}

std::string encoded(const Replay& replay) { return encodeBase64Url(writeReplay(replay)); }

std::string uploadForm(std::int32_t score, const std::string& replay, const std::string& session = {}) {
  std::string form = std::string(kFieldApiKey) + "=" + kDefaultApiKey + "&" + kFieldGame + "=" + kGameId +
                     "&" + kFieldScore + "=" + std::to_string(score);
  if (!session.empty()) {
    form += std::string("&") + kFieldSession + "=" + session;
  }
  return form + "&" + kFieldReplay + "=" + replay;
}

std::string namedForm(std::int32_t score, const std::string& name, const std::string& receipt) {
  std::string form = gameForm(score, name);
  return receipt.empty() ? form : form + "&" + kFieldReceipt + "=" + receipt;
}

// Honest finished games of the seeded player, recorded as the game records them.
const RecordedGame& honestGame(int which) {
  static const RecordedGame games[] = {firstFinishedGame(11), firstFinishedGame(40), firstFinishedGame(70),
                                       firstFinishedGame(100)};
  return games[static_cast<std::size_t>(which)];
}

// A finished game fed the session's state early in wave 1 and lost in a later wave, so that the
// state took over.
constexpr int kFeedFrame = 150;
RecordedGame sessionGame(unsigned firstSeed, std::uint32_t state) {
  for (unsigned seed = firstSeed;; ++seed) {
    RecordedGame game = firstFinishedGame(seed, 200000, false, SessionFeed{kFeedFrame, state});
    if (game.end.wave >= 2) {
      return game;
    }
  }
}

const std::string kSessionForm =
    std::string(kFieldApiKey) + "=" + kDefaultApiKey + "&" + kFieldGame + "=" + kGameId;

struct IssuedSession {
  std::string id;
  std::uint32_t state = 0;
};

IssuedSession readSession(const std::string& body) {
  std::smatch match;
  if (!std::regex_search(body, match, std::regex("\"tilstand\":([0-9]+)"))) {
    return {};
  }
  return {jsonText(body, kSessionKey), static_cast<std::uint32_t>(std::stoul(match[1].str()))};
}

// The replay with one frame's steering turned the other way, its header's score set to what the
// changed frames reach: it plays to its score and stops matching at a checkpoint.
Replay steeredAside(Replay replay, std::uint32_t frame) {
  FrameDecoder decoder = startDecoding(replay.frames);
  std::vector<FrameInput> frames(replay.header.frames);
  for (FrameInput& input : frames) {
    EXPECT_EQ(decodeFrame(decoder, input), "");
  }
  for (std::uint32_t i = frame; i < frame + 30 && i < frames.size(); ++i) {
    frames[i].steering = {!frames[i].steering.left, !frames[i].steering.right};
  }
  replay.frames = {};
  TimeContext context;
  for (const FrameInput& input : frames) {
    encodeFrame(replay.frames, context, input.dt, input.steering, input.events);
  }
  return replay;
}

// The rules-version field of a replay's bytes (after the magic and the format version).
std::vector<std::uint8_t> withRulesVersion(std::vector<std::uint8_t> bytes, std::uint32_t version) {
  for (int i = 0; i < 4; ++i) {
    bytes[kReplayMagicBytes + 2 + i] = static_cast<std::uint8_t>(version >> (8 * i));
  }
  return bytes;
}

class TrustedOverTls : public ::testing::TestWithParam<BackEnd> {
protected:
  static void SetUpTestSuite() {
    certDir_ = std::make_unique<TempDir>();
    certs_ = makeTestCertificates(certDir_->path());
  }
  static void TearDownTestSuite() { certDir_.reset(); }

  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--listen",     "127.0.0.1:0",
                                  "--db",         database_.location(),
                                  "--cert",       certs_.serverCert.string(),
                                  "--key",        certs_.serverKey.string(),
                                  "--rate",       "1000000",
                                  "--max-upload", "256"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::find(args.begin(), args.end(), "--accept") == args.end()) {
      args.insert(args.end(), {"--accept", "verified"});
    }
    process_ = startScored(args, dir_.path() / "out.txt");
    ASSERT_TRUE(process_);
  }
  void TearDown() override {
    if (process_) {
      stopScored(*process_, SIGTERM);
    }
  }
  ClientTarget target() const { return {process_->port, certs_.caFile, "127.0.0.1", 60, ""}; }
  ClientReply post(const std::string& path, const std::string& body) const {
    const auto reply = httpPost(target(), path, body, kFormContentType);
    return reply ? *reply : ClientReply{};
  }
  std::string log() const {
    std::ifstream in(process_->stderrFile);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TempDir dir_;
  TestDatabase database_{GetParam()};
  std::optional<ScoredProcess> process_;
  static inline std::unique_ptr<TempDir> certDir_;
  static inline TestCertificates certs_;
};

// An honest game: uploaded, verified, named with its receipt, ranked, marked and downloadable with
// the name it was ranked under.
TEST_P(TrustedOverTls, HonestReplayIsRankedMarkedAndOffered) {
  start();
  const Replay& replay = honestGame(0).replay;
  const ClientReply uploaded = post(kSubmitPath, uploadForm(replay.header.score, encoded(replay)));
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  EXPECT_NE(uploaded.body.find("\"verifisert\":true"), std::string::npos);
  const std::string receipt = jsonText(uploaded.body, kReceiptKey);
  ASSERT_EQ(receipt.size(), 32u);
  const ClientReply named = post(kSubmitPath, namedForm(replay.header.score, "Ærlig", receipt));
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_NE(named.body.find("\"plass\":1"), std::string::npos);
  EXPECT_NE(named.body.find("\"verifisert\":true"), std::string::npos);

  const auto top = httpGet(target(), "/api/top?limit=1");
  ASSERT_TRUE(top);
  EXPECT_NE(top->body.find("\"verifisert\":true"), std::string::npos) << top->body;
  const std::string path = jsonText(top->body, kFieldReplay);
  ASSERT_TRUE(path.starts_with("/replay/")) << top->body;
  const auto file = httpGet(target(), path);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->status, 200);
  EXPECT_EQ(file->header("Content-Type"), "application/x-frostlyn-replay");
  EXPECT_NE(file->header("Content-Disposition").value_or("").find("attachment; filename=\"frostlyn-"),
            std::string::npos);
  const ReadReplayResult read =
      readReplay(std::span(reinterpret_cast<const std::uint8_t*>(file->body.data()), file->body.size()));
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.replay.header.playerName, "Ærlig");
  EXPECT_EQ(read.replay.header.score, replay.header.score);
  const auto page = httpGet(target(), "/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("href=\"" + path + "\""), std::string::npos);
  EXPECT_NE(httpGet(target(), playerHref("Ærlig"))->body.find("href=\"" + path + "\""), std::string::npos);
  // A replay never changes: caches keep it, and a tag that names it gets no body again.
  EXPECT_EQ(file->header("Cache-Control"), kReplayCache);
  EXPECT_EQ(file->header("ETag"), entityTag(file->body));
  const auto again =
      sendRequest(target(), {"GET", path, {{"If-None-Match", file->header("ETag").value_or("")}}, ""});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->body, "");
  const auto missing = httpGet(target(), "/replay/999999.frostlyn-replay");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->header("Cache-Control"), "no-store");
}

// Each cheat without a session, refused with its reason; none reaches the table.
TEST_P(TrustedOverTls, CheatsAreRefusedWithTheirReason) {
  start();
  const Replay& replay = honestGame(0).replay;
  const std::int32_t score = replay.header.score;
  const std::vector<std::uint8_t> bytes = writeReplay(replay);
  // An honest game first, whose receipt a cheat then tries to reuse.
  const ClientReply honest = post(kSubmitPath, uploadForm(score, encoded(replay)));
  ASSERT_EQ(honest.status, 200) << honest.body;
  const std::string receipt = jsonText(honest.body, kReceiptKey);
  const Replay& other = honestGame(1).replay;
  const ClientReply second = post(kSubmitPath, uploadForm(other.header.score, encoded(other)));
  ASSERT_EQ(second.status, 200) << second.body;
  const std::string otherReceipt = jsonText(second.body, kReceiptKey);
  ASSERT_EQ(post(kSubmitPath, namedForm(other.header.score, "Kari", otherReceipt)).status, 200);

  struct Cheat {
    const char* what;
    std::string body;
    int status;
    const char* reason;
  };
  // The steering changed early: the game plays on (perhaps to the end, perhaps not) but its
  // checkpoints no longer match; the score claimed is the one the changed frames reach.
  const Replay steered = steeredAside(honestGame(3).replay, 60);
  const std::int32_t steeredScore = verifyReplay(steered).score;
  const std::vector<Cheat> cheats{
      {"a replay that stops matching at a checkpoint", uploadForm(steeredScore, encoded(steered)), 422,
       "does not verify"},
      {"a forged score with a genuine replay", uploadForm(score + 100, encoded(honestGame(2).replay)), 422,
       "score not reached"},
      {"the same replay twice", uploadForm(score, encoded(replay)), 422, "duplicate replay"},
      {"another rules version", uploadForm(score, encodeBase64Url(withRulesVersion(bytes, 0x7fff))), 422,
       "rules version"},
      {"corrupt: not base64url", uploadForm(score, "AAAA*AAA"), 422, "corrupt replay"},
      {"corrupt: no replay", uploadForm(score, encodeBase64Url(std::vector<std::uint8_t>(300, 7))), 422,
       "unreadable replay"},
      {"oversized", uploadForm(score, std::string(300 * 1024, 'A')), 413, "too large"},
      {"a receipt with another score", namedForm(score + 1, "Per", receipt), 422, "receipt"},
      {"a receipt used twice", namedForm(other.header.score, "Per", otherReceipt), 422, "receipt"},
      {"today's form below the level", namedForm(score, "Per", ""), 422, "verified"},
      {"an unknown session",
       uploadForm(honestGame(3).replay.header.score, encoded(honestGame(3).replay), std::string(32, 'a')),
       422, "session unknown"},
  };
  for (const Cheat& cheat : cheats) {
    SCOPED_TRACE(cheat.what);
    // In chunks, so that the body is read (and dropped) before the refusal, which a declared
    // length would get while the client still sends.
    const auto sent =
        httpPost(target(), kSubmitPath, cheat.body, kFormContentType,
                 cheat.status == 413 ? HeaderLines{{"Transfer-Encoding", "chunked"}} : HeaderLines{});
    const ClientReply reply = sent ? *sent : ClientReply{};
    EXPECT_EQ(reply.status, cheat.status) << reply.body;
    EXPECT_NE(reply.body.find(cheat.reason), std::string::npos) << reply.body;
    if (cheat.status == 422) {
      EXPECT_NE(reply.body.find("\"grunn\":"), std::string::npos) << reply.body;
    }
  }
  // Nothing of them ranked: only Kari's honest game is in the table.
  const auto top = httpGet(target(), "/api/top?limit=10");
  ASSERT_TRUE(top);
  EXPECT_NE(top->body.find("\"totalt\":1,"), std::string::npos) << top->body;
  // The refused uploads are kept with their reasons and said in the log.
  std::string error;
  std::optional<Store> store = openStore(database_.location(), error);
  ASSERT_TRUE(store) << error;
  const auto refused = refusedUploads(*store);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->size(), 7u);
  EXPECT_NE(refused->front().reason.find("does not verify"), std::string::npos);
  closeStore(*store);
  EXPECT_NE(log().find("refused: duplicate replay"), std::string::npos);
}

// A replay whose verification would take more frames than the limit is refused before it is played.
TEST_P(TrustedOverTls, ReplayOverItsCpuLimitIsRefused) {
  const Replay& replay = honestGame(0).replay;
  start({"--verify-frames", std::to_string(replay.header.frames - 1)});
  const ClientReply reply = post(kSubmitPath, uploadForm(replay.header.score, encoded(replay)));
  EXPECT_EQ(reply.status, 422);
  EXPECT_NE(reply.body.find("over its CPU limit"), std::string::npos) << reply.body;
}

// With --accept unverified, today's form is ranked as today, marked unverified.
TEST_P(TrustedOverTls, UnverifiedLevelRanksTodaysForm) {
  start({"--accept", "unverified"});
  const ClientReply reply = post(kSubmitPath, gameForm(700, "Ola"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("\"verifisert\":false"), std::string::npos) << reply.body;
  const auto top = httpGet(target(), "/api/top");
  EXPECT_NE(top->body.find("\"verifisert\":false"), std::string::npos);
  EXPECT_EQ(top->body.find("\"reprise\""), std::string::npos);
}

// A session: the reply's fields, one use per session, and the bound on open sessions per address.
TEST_P(TrustedOverTls, SessionsAreHandedOutWithinTheirBound) {
  start({"--sessions-per-client", "2"});
  const std::string form =
      std::string(kFieldApiKey) + "=" + kDefaultApiKey + "&" + kFieldGame + "=" + kGameId;
  for (int i = 0; i < 2; ++i) {
    const ClientReply reply = post(kSessionPath, form);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(isTokenId(jsonText(reply.body, kSessionKey))) << reply.body;
    EXPECT_TRUE(std::regex_search(reply.body, std::regex("\"tilstand\":[1-9][0-9]*,\"gyldig\":14400\\}")))
        << reply.body;
  }
  const ClientReply third = post(kSessionPath, form);
  EXPECT_EQ(third.status, 429);
  EXPECT_TRUE(third.header("Retry-After"));
  EXPECT_EQ(post(kSessionPath, "api_key=WRONG&spill=frostlyn").status, 401);
}

// With --accept session: a game played in its session is ranked and marked; the cheats on
// sessions are refused with their reasons, and a verified game without a session is not ranked.
TEST_P(TrustedOverTls, SessionCheatsAreRefused) {
  start({"--accept", "session"});
  const IssuedSession first = readSession(post(kSessionPath, kSessionForm).body);
  const IssuedSession second = readSession(post(kSessionPath, kSessionForm).body);
  ASSERT_TRUE(isTokenId(first.id) && isTokenId(second.id));
  const RecordedGame honest = sessionGame(20, first.state);
  const ClientReply uploaded =
      post(kSubmitPath, uploadForm(honest.replay.header.score, encoded(honest.replay), first.id));
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  const ClientReply named =
      post(kSubmitPath, namedForm(honest.replay.header.score, "Ola", jsonText(uploaded.body, kReceiptKey)));
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_NE(named.body.find("\"verifisert\":true"), std::string::npos);

  const RecordedGame again = sessionGame(40, first.state);
  const RecordedGame otherState = sessionGame(60, first.state);
  const RecordedGame noSession = firstFinishedGame(80);
  struct Cheat {
    const char* what;
    std::string body;
    const char* reason;
  };
  const Cheat cheats[] = {
      {"the same session twice", uploadForm(again.replay.header.score, encoded(again.replay), first.id),
       "session unknown, used or expired"},
      {"a replay for another random state than the session's",
       uploadForm(otherState.replay.header.score, encoded(otherState.replay), second.id),
       "not its session's"},
  };
  for (const Cheat& cheat : cheats) {
    SCOPED_TRACE(cheat.what);
    const ClientReply reply = post(kSubmitPath, cheat.body);
    EXPECT_EQ(reply.status, 422) << reply.body;
    EXPECT_NE(reply.body.find(cheat.reason), std::string::npos) << reply.body;
  }
  // Verified, but without a session: its receipt does not reach a table of sessions.
  const ClientReply plain =
      post(kSubmitPath, uploadForm(noSession.replay.header.score, encoded(noSession.replay)));
  ASSERT_EQ(plain.status, 200) << plain.body;
  const ClientReply below =
      post(kSubmitPath, namedForm(noSession.replay.header.score, "Per", jsonText(plain.body, kReceiptKey)));
  EXPECT_EQ(below.status, 422);
  EXPECT_NE(below.body.find("session"), std::string::npos) << below.body;
  const auto top = httpGet(target(), "/api/top");
  EXPECT_NE(top->body.find("\"totalt\":1,"), std::string::npos) << top->body;
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, TrustedOverTls, ::testing::ValuesIn(kBackEnds), backEndName);

// A full verification queue answers 503 with Retry-After at once, and verifies again once it drains.
TEST(TrustedInProcess, FullQueueAnswers503) {
  InProcessServer server;
  server.service().trust.accept = AcceptLevel::Verified;
  server.service().trust.verifier = std::make_shared<VerifyPool>();
  startVerifyPool(*server.service().trust.verifier, 1, 0);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(offerVerification(*server.service().trust.verifier, [released] { released.wait(); }));
  const Replay& replay = honestGame(0).replay;
  const auto full = server.post(uploadForm(replay.header.score, encoded(replay)));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 503);
  EXPECT_EQ(full->header("Retry-After"), "5");
  release.set_value();
  const auto later = server.post(uploadForm(replay.header.score, encoded(replay)));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200) << later->body;
}

// Slow motion: the upload comes later after its session than the replay's game time since the
// state was fed in, plus the tolerance. The sessions' clock of the in-process service is set by
// the test, so no real time passes.
TEST(TrustedInProcess, SlowMotionIsRefusedAndTheHonestPaceAccepted) {
  InProcessServer server;
  Service& service = server.service();
  service.trust.accept = AcceptLevel::Session;
  std::atomic<std::int64_t> clock{1'000'000};
  service.nowMs = [&clock] { return clock.load(); };
  const auto issue = [&] {
    ClientRequest request{"POST", kSessionPath, {{"Content-Type", kFormContentType}}, kSessionForm};
    return readSession(server.send(request)->body);
  };
  const IssuedSession late = issue();
  const IssuedSession honest = issue();
  ASSERT_TRUE(isTokenId(late.id) && isTokenId(honest.id));
  const RecordedGame lateGame = sessionGame(20, late.state);
  const RecordedGame honestGame = sessionGame(40, honest.state);
  const auto playedAfter = [](const RecordedGame& game) {
    const VerifyResult result = verifyReplay(game.replay);
    return result.gameSeconds - result.sessionEventSeconds;
  };
  // Twice the game time since the state was fed in: a clock slowed to half speed.
  clock += static_cast<std::int64_t>(2 * playedAfter(lateGame) * 1000) + 31'000;
  const auto refused =
      server.post(uploadForm(lateGame.replay.header.score, encoded(lateGame.replay), late.id));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  EXPECT_NE(refused->body.find("too late for its session"), std::string::npos) << refused->body;
  // The honest game arrives its own game time after its session, and a few seconds more.
  clock = 1'000'000 + static_cast<std::int64_t>(playedAfter(honestGame) * 1000) + 5'000;
  const auto accepted =
      server.post(uploadForm(honestGame.replay.header.score, encoded(honestGame.replay), honest.id));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200) << accepted->body;
}

// --- A database of today's server (schema 2) migrates keeping every game

class Schema2Store : public ::testing::TestWithParam<BackEnd> {};

TEST_P(Schema2Store, MigratesKeepingEveryGameUnverified) {
  const TestDatabase database(GetParam());
  database.loadSchema1();
  std::string error;
  // What today's server leaves: schema 2, and a game it stored after its migration.
  if (GetParam() == BackEnd::Sqlite) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database.location().c_str(), &raw), SQLITE_OK);
    const Connection db(raw);
    ASSERT_TRUE(sqliteMigrate(db.get(), 2, error)) << error;
    ASSERT_TRUE(exec(
        db.get(),
        "INSERT INTO games (name, score, played_at) VALUES ('Ny', 900, 5);"
        "INSERT INTO players (name, best, best_at, best_game) VALUES ('Ny', 900, 5, last_insert_rowid())",
        error))
        << error;
  } else {
    PgConnection db = pgConnect(database.location(), error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(pgMigrate(db.get(), 2, error)) << error;
    ASSERT_TRUE(database.exec("SELECT frostlyn_record_game('Ny', 900, 5)", error)) << error;
  }
  std::optional<Store> store = openStore(database.location(), error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(countGames(*store), kSchema1Games + 1);
  EXPECT_EQ(countPlayers(*store), static_cast<std::int64_t>(std::size(kSchema1Bests)) + 1);
  const auto top = topPlayers(*store, 100);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), std::size(kSchema1Bests) + 1);
  EXPECT_EQ((*top)[1].name, "Ny");
  for (const PlayerBest& row : *top) {
    EXPECT_FALSE(row.verified) << row.name;
  }
  std::string replay;
  EXPECT_EQ(verifiedReplay(*store, (*top)[1].bestGame, replay), StoreOutcome::Refused);
  // A verified game after the migration is stored with its replay.
  const auto standing = recordGame(*store, {"Verifisert", 1000, 6, "AAAA", true, false});
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->place, 2);
  const auto after = topPlayers(*store, 2);
  ASSERT_TRUE(after && after->size() == 2);
  EXPECT_TRUE((*after)[1].verified);
  EXPECT_EQ(verifiedReplay(*store, (*after)[1].bestGame, replay), StoreOutcome::Done);
  EXPECT_EQ(replay, "AAAA");
  closeStore(*store);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Schema2Store, ::testing::ValuesIn(kBackEnds), backEndName);

} // namespace

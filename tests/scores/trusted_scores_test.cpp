/*
 * Runs a real game frame by frame against an HTTPS server on loopback and checks both what the
 * server received and what the game made of the answers. The fixture ties the parts together: key
 * events go in through frame(), the game's requests reach the server's threads, and FakeScores
 * records each request and picks its reply under one mutex. A ranked game makes three requests in
 * a fixed order (session, replay upload, named score), so tests find a request by its index and
 * wait for one to arrive before causing the next. Plain tests of the reply parsers come first, and
 * the download of the best game, with servers of its own, comes last.
 */
#include "scores/trust.hpp"

#include "app/game.hpp"
#include "app/input.hpp"
#include "app/loop.hpp"
#include "replay/frame_codec.hpp"
#include "replay/replay_file.hpp"
#include "scores/best_game.hpp"
#include "scores/submit.hpp"
#include "scores/worker.hpp"
#include "support/files.hpp"
#include "support/test_support.hpp"
#include "support/wait_for.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Neither 0 nor wider than 32 bits, since a session reply with such a state is refused. The reply
// below carries it in decimal, as 1592594996.
constexpr std::uint32_t kServerState = 0x5eed1234u;
const std::string kSessionId = "0123456789abcdef0123456789abcdef";
const std::string kReceipt = "fedcba9876543210fedcba9876543210";
// Built from the constants above, so it has to stay below them: globals in one file are
// initialised from top to bottom.
const std::string kSessionReply = R"({"ok":true,"okt":")" + kSessionId + R"(","tilstand":)" +
                                  std::to_string(kServerState) + R"(,"gyldig":600})";
const std::string kUploadReply = R"({"ok":true,"kvittering":")" + kReceipt + R"(","verifisert":true})";
const std::string kNamedReply = R"({"ok":true,"plass":2,"totalt":9,"verifisert":true})";

// Form fields by name, values still encoded, in their order.
std::vector<std::pair<std::string, std::string>> formFields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t at = 0;
  // The <= lets the text after the last & count as a field even when it is empty, so an empty body
  // gives one field with an empty name. "a=1&b" gives {"a","1"} and then {"b",""}: the second
  // search finds no &, end becomes 5, and at = 6 ends the loop.
  while (at <= body.size()) {
    const std::size_t end = std::min(body.find('&', at), body.size());
    const std::string field = body.substr(at, end - at);
    const std::size_t eq = field.find('=');
    fields.emplace_back(field.substr(0, eq), eq == std::string::npos ? "" : field.substr(eq + 1));
    at = end + 1;
  }
  return fields;
}

// Gathers six bits per digit and emits a byte whenever eight are there. "Zg" is 25 and 32, so bits
// = 1632 with count 12; 1632 >> 4 = 102 is 'f', and the four bits left over are dropped. Bits
// already emitted stay in the upper part of `bits`, where the cast to one byte cuts them off.
std::vector<std::uint8_t> fromBase64Url(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = kDigits.find(c);
    // Records a failure without stopping, so a foreign character, padding included, fails the test
    // while decoding runs on with meaningless bits.
    EXPECT_NE(value, std::string::npos) << c;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// What the fake score server answers each kind of request with, and every request it saw.
struct FakeScores {
  ServerReply session{200, kSessionReply};
  ServerReply upload{200, kUploadReply};
  ServerReply named{200, kNamedReply};
  // Guards `seen` and the three replies: answer() runs on the server's connection threads while
  // the test thread reads requests or swaps replies.
  std::mutex mutex;
  std::vector<SeenRequest> seen;

  // Returns a copy, so the caller can index it after the lock is gone. Two calls may give
  // different lists if a request arrives in between.
  std::vector<SeenRequest> requests() {
    const std::lock_guard lock(mutex);
    return seen;
  }
  // The path decides first, as a session request is known by it alone. An upload and a named score
  // are told apart by the navn field, searched with its leading & so that only a whole field name
  // after the first field matches.
  void answer(const SeenRequest& request, TestReply& reply) {
    const std::lock_guard lock(mutex);
    seen.push_back(request);
    const bool named = request.body.find("&navn=") != std::string::npos;
    const ServerReply& chosen = request.path == kSessionPath ? session : named ? named_ : upload;
    reply.status = static_cast<int>(chosen.status);
    reply.body = chosen.body;
  }
  // Another name for `named`, needed in answer(), where the local flag of that name hides the
  // member.
  const ServerReply& named_ = named;
};

class TrustedScores : public ::testing::Test {
protected:
  // Runs once for the suite, so the openssl work is shared by its tests. The random suffix keeps
  // runs at the same time out of each other's directory. no_proxy lists the loopback hosts so that
  // a client honouring it connects directly even where the environment names a proxy.
  static void SetUpTestSuite() {
    std::random_device entropy;
    dir_ = std::filesystem::temp_directory_path() / ("frostlyn-trust-" + std::to_string(entropy()));
    std::filesystem::create_directories(dir_);
    certs_ = makeTestCertificates(dir_);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The server has to start first because its port goes into the settings, and initNetwork gets
  // those before the game exists. The request list is emptied while no server is running, as one
  // test calls TearDown and SetUp again on the same fixture and counts requests from zero.
  void SetUp() override {
    fake_.seen.clear();
    server_ = std::make_unique<TlsServer>(
        certs_.serverCert, certs_.serverKey,
        [this](const SeenRequest& seen, TestReply& reply) { fake_.answer(seen, reply); });
    ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<unsigned>(server_->port());
    settings.caBundle = certs_.caFile;
    settings.connectTimeout = 2;
    settings.stallTime = 2;
    settings.totalTimeout = 5;
    settings_ = settings;
    initNetwork(settings);
    game_ = makeTestGame(4242);
    openTestWindow(*game_);
  }
  // The game goes before the server it talks to. The wait at the end keeps a submission still
  // under way from running on into the next test or case.
  void TearDown() override {
    game_.reset();
    server_.reset();
    EXPECT_TRUE(waitFor([] { return !submissionInFlight(); }));
  }

  // Advances one frame of 1/60 s. The callback hands out the queued events one at a time and
  // returns false once none are left, in the manner of SFML's pollEvent.
  void frame(std::deque<sf::Event> events = {}) {
    advanceFrame(*game_, 1.0f / 60, [&events](sf::Event& event) {
      if (events.empty()) {
        return false;
      }
      event = events.front();
      events.pop_front();
      return true;
    });
  }
  // Both events come in the same frame, so the key is not left held down for later ones.
  void pressSpace() { frame({keyEvent(sf::Keyboard::Space), keyEvent(sf::Keyboard::Space, false)}); }

  // Frames of play until the session's state has gone to the simulation or `frames` passed.
  bool playUntilFed(int frames) {
    // Game time and real time differ here: a frame counts as 1/60 s but takes little more than the
    // 2 ms sleep, which gives the reply time to arrive. 3000 frames therefore allow at least 6 s,
    // and 120 at least 240 ms. It returns right after the frame holding the event, before a later
    // frame replaces frameInput.
    for (int i = 0; i < frames; ++i) {
      frame();
      for (const SimEvent& event : game_->frameInput.events) {
        if (event.kind == SimEventKind::NewRandomState) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The game is lost in the next frame with `score`, as the simulation would end it.
  void loseTheGame(std::int32_t score) {
    // Score and state are set directly; the frame after them lets the game notice the loss and
    // start the upload.
    game_->sim.score = score;
    game_->sim.state = GameState::GameOver;
    frame();
  }

  // Name entry, the name typed and confirmed: the named submission goes.
  void nameTheGame(const std::string& name) {
    pressSpace();
    // A failure here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(game_->sim.state, GameState::NameEntry);
    game_->playerName = name;
    frame({keyEvent(sf::Keyboard::Return), keyEvent(sf::Keyboard::Return, false)});
  }

  static inline std::filesystem::path dir_;
  static inline TestCertificates certs_;
  ScratchDir scratch_;
  // Declared before server_, so it is destroyed after it: the server's handler refers to fake_.
  FakeScores fake_;
  std::unique_ptr<TlsServer> server_;
  ServerSettings settings_;
  std::unique_ptr<Game> game_;
};

// --- Request and reply text

TEST(TrustText, Base64UrlHasNoPaddingAndTheUrlDigits) {
  // One, two and three bytes give two, three and four digits. In the last case the bits of fb ff
  // bf regroup as 62, 63, 62, 63, the two digits in which the URL alphabet differs from plain
  // base64.
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{}, ""}, {{'f'}, "Zg"}, {{'f', 'o'}, "Zm8"}, {{'f', 'o', 'o'}, "Zm9v"}, {{0xfb, 0xff, 0xbf}, "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Url(c.bytes), c.text);
  }
}

TEST(TrustText, SessionRepliesGiveASessionOnlyWhenWhole) {
  // Each refused reply breaks one condition. 4294967296 is 2^32, which would turn into 0 if it
  // were cut to 32 bits instead of rejected.
  const struct {
    const char* name;
    ServerReply reply;
    bool session;
  } cases[] = {
      {"whole", {200, kSessionReply}, true},
      {"an old server", {404, "<html>Not found</html>"}, false},
      {"no answer", {0, ""}, false},
      {"not JSON", {200, "{\"ok\":true,"}, false},
      {"state 0", {200, R"({"ok":true,"okt":")" + kSessionId + R"(","tilstand":0,"gyldig":600})"}, false},
      {"state past 32 bits",
       {200, R"({"ok":true,"okt":")" + kSessionId + R"(","tilstand":4294967296,"gyldig":600})"},
       false},
      {"id not 32 lowercase hex", {200, R"({"ok":true,"okt":"ABC","tilstand":5,"gyldig":600})"}, false},
      {"refused", {429, R"({"ok":false,"grunn":"for mange"})"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ScoreSession> session = judgeSessionReply(c.reply);
    ASSERT_EQ(session.has_value(), c.session);
    if (session) {
      EXPECT_EQ(session->id, kSessionId);
      EXPECT_EQ(session->randomState, kServerState);
      EXPECT_EQ(session->lifetime, 600);
    }
  }
}

TEST(TrustText, UploadRepliesGiveAReceiptOrTheReason) {
  const UploadOutcome accepted = judgeUploadReply({200, kUploadReply});
  EXPECT_EQ(accepted.receipt, kReceipt);
  // The reason is compared after JSON unescaping: \" in the reply becomes a plain quote, and the å
  // comes through as UTF-8.
  const UploadOutcome refused = judgeUploadReply({422, R"({"ok":false,"grunn":"poengsummen \"nås\" ikke"})"});
  EXPECT_EQ(refused.receipt, "");
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.reason, "poengsummen \"nås\" ikke");
  EXPECT_EQ(judgeUploadReply({400, "bad request"}).receipt, "");
}

// --- The client against a TLS server

// Nothing is asked on the menu; starting a game asks for a session, whose state goes into the frame
// the reply is seen in. The lost game's replay, with that state and no name, goes before its name is
// typed; the named form then carries the upload's receipt.
TEST_F(TrustedScores, SessionAtGameStartUploadBeforeNameEntryThenTheReceipt) {
  for (int i = 0; i < 30; ++i) {
    frame();
  }
  // That nothing was sent cannot be waited for, so a request started in the background gets real
  // time to show up before the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(fake_.requests().size(), 0u) << "asked on the menu";

  pressSpace();
  ASSERT_EQ(game_->sim.state, GameState::Playing);
  ASSERT_TRUE(playUntilFed(3000));
  EXPECT_EQ(game_->sim.pendingRandomState, kServerState);
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].path, kSessionPath);
  EXPECT_EQ(fake_.requests()[0].body, "api_key=NORDLYST2718&spill=frostlyn");
  for (int i = 0; i < 10; ++i) {
    frame(); // the state went once: the replay holds one event
  }

  loseTheGame(750);
  ASSERT_EQ(game_->sim.state, GameState::GameOver);
  // No frame runs during this wait: the single frame in loseTheGame is enough to send the upload.
  ASSERT_TRUE(waitFor([&] { return fake_.requests().size() == 2; }));
  const SeenRequest upload = fake_.requests()[1];
  EXPECT_EQ(upload.path, kSubmitPath);
  const auto fields = formFields(upload.body);
  ASSERT_EQ(fields.size(), 5u) << upload.body;
  const std::vector<std::string> names = {fields[0].first, fields[1].first, fields[2].first, fields[3].first,
                                          fields[4].first};
  EXPECT_EQ(names, (std::vector<std::string>{"api_key", "spill", "score", "okt", "reprise"}));
  EXPECT_EQ(fields[2].second, "750");
  EXPECT_EQ(fields[3].second, kSessionId);
  // The base64url digits need no percent-encoding in a form, so the raw field value can be decoded
  // as it is.
  const ReadReplayResult read = readReplay(fromBase64Url(fields[4].second));
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.replay.header.playerName, "");
  bool stateInReplay = false;
  FrameDecoder decoder = startDecoding(read.replay.frames);
  FrameInput input;
  for (std::uint32_t f = 0; f < read.replay.header.frames; ++f) {
    ASSERT_EQ(decodeFrame(decoder, input), "");
    for (const SimEvent& event : input.events) {
      stateInReplay =
          stateInReplay || (event.kind == SimEventKind::NewRandomState && event.randomState == kServerState);
    }
  }
  EXPECT_TRUE(stateInReplay);

  nameTheGame("Kari");
  ASSERT_TRUE(waitFor([&] { return game_->submission->done.load(); }));
  // The reply is complete once `done` is set, but the game changes screen only when a frame picks
  // it up.
  frame();
  EXPECT_EQ(game_->sim.state, GameState::SubmitResult);
  ASSERT_EQ(fake_.requests().size(), 3u);
  EXPECT_EQ(fake_.requests()[2].body,
            "api_key=NORDLYST2718&spill=frostlyn&score=750&navn=Kari&kvittering=" + kReceipt);
}

// Whatever the server makes of the session or the upload, the game plays on and the named score
// goes: with the receipt only when the upload gave one, else in today's form exactly.
TEST_F(TrustedScores, WithoutAReceiptTheNamedFormIsTodays) {
  const struct {
    const char* name;
    ServerReply session;
    ServerReply upload;
    ServerReply named;
    bool stateFed;
    bool receiptSent;
    bool ok;
    const char* reason;
  } cases[] = {
      {"all accepted", {200, kSessionReply}, {200, kUploadReply}, {200, kNamedReply}, true, true, true, ""},
      {"an old server",
       {404, ""},
       {400, "bad request"},
       {200, R"({"ok":true,"plass":1,"totalt":1})"},
       false,
       false,
       true,
       ""},
      {"the upload refused",
       {200, kSessionReply},
       {422, R"({"ok":false,"grunn":"for sent for sin økt"})"},
       {200, R"({"ok":true,"plass":4,"totalt":4,"verifisert":false})"},
       true,
       false,
       true,
       ""},
      {"the named score refused",
       {200, kSessionReply},
       {400, ""},
       {422, R"({"ok":false,"grunn":"kvittering mangler"})"},
       true,
       false,
       false,
       "kvittering mangler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a new server, game and request list. The first round ends what gtest set up,
    // and gtest's own TearDown ends the last. The replies in fake_ survive this, so all three are
    // set again below.
    TearDown();
    SetUp();
    {
      const std::lock_guard lock(fake_.mutex);
      fake_.session = c.session;
      fake_.upload = c.upload;
      fake_.named = c.named;
    }
    pressSpace();
    // Where no state is expected all 120 frames have to pass; 3000 is only an upper limit, as the
    // loop stops at the event.
    EXPECT_EQ(playUntilFed(c.stateFed ? 3000 : 120), c.stateFed);
    loseTheGame(300);
    // The session request counts as the first even when it was refused. Waiting for the upload
    // before the name is typed makes the named form the last request, which back() relies on
    // below.
    ASSERT_TRUE(waitFor([&] { return fake_.requests().size() == 2; }));
    // Without a session the okt field is left out, so reprise moves up from index 4 to 3.
    EXPECT_EQ(formFields(fake_.requests()[1].body)[3].first, c.stateFed ? "okt" : "reprise");
    nameTheGame("Ola");
    ASSERT_TRUE(waitFor([&] { return game_->submission->done.load(); }));
    frame();
    const std::string named = fake_.requests().back().body;
    const std::string todays = "api_key=NORDLYST2718&spill=frostlyn&score=300&navn=Ola";
    EXPECT_EQ(named, c.receiptSent ? todays + "&kvittering=" + kReceipt : todays);
    EXPECT_EQ(game_->submission->outcome.ok, c.ok);
    EXPECT_EQ(game_->submission->outcome.reason, c.reason);
    EXPECT_EQ(game_->sim.state, c.ok ? GameState::SubmitResult : GameState::HighScoreTable);
  }
}

// With no network chosen the server sees no connection at all: no session, no upload, no score.
TEST_F(TrustedScores, NoNetworkSendsNothing) {
  ::setenv("FROSTLYN_OFFLINE", "1", 1);
  ServerSettings offline = readServerSettings();
  ::unsetenv("FROSTLYN_OFFLINE");
  EXPECT_TRUE(offline.offline);
  // Pointed at the running server with its certificate authority, so a count of zero comes from
  // the offline setting and not from an address nobody answers.
  offline.host = settings_.host;
  offline.port = settings_.port;
  offline.caBundle = settings_.caBundle;
  initNetwork(offline);

  pressSpace();
  EXPECT_FALSE(playUntilFed(120));
  loseTheGame(900);
  nameTheGame("Kari");
  EXPECT_EQ(game_->sim.state, GameState::HighScoreTable);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server_->requestsSeen(), 0);
  EXPECT_EQ(game_->scores.highScores.at(0).score, 900);
}

// --watch-best: the table's first row names its replay, which comes over the same TLS; every other
// answer is a clear refusal, and a path that could lead elsewhere is never followed.
TEST_F(TrustedScores, TheBestGameIsFetchedOnlyFromAPlainReplayPath) {
  const std::string replayBytes = "FROSTLYN replay bytes\x01\x02";
  const auto top = [](const std::string& row) {
    return R"({"ok":true,"totalt":3,"spillere":[)" + row + "]}";
  };
  const struct {
    const char* name;
    ServerReply top;
    // find() matches an empty part in any text, so the successful case is judged by its replay
    // bytes and paths.
    const char* error; // a part of it; empty when the replay comes
    // True for the answer that is no table at all; a readable table without a usable replay leaves
    // it false.
    bool badReply;
  } cases[] = {
      {"verified",
       {200, top(R"({"navn":"Kari","score":900,"verifisert":true,"reprise":"/replay/17.frostlyn-replay"})")},
       "",
       false},
      {"not verified",
       {200, top(R"({"navn":"Kari","score":900,"verifisert":false})")},
       "no verified replay",
       false},
      {"an empty table", {200, top("")}, "no verified replay", false},
      {"another host",
       {200, top(R"({"verifisert":true,"reprise":"https://elsewhere/replay/1.frostlyn-replay"})")},
       "no verified replay",
       false},
      {"a path out",
       {200, top(R"({"verifisert":true,"reprise":"/replay/../1.frostlyn-replay"})")},
       "no verified replay",
       false},
      {"an old server", {404, "Not found"}, "could not be read (HTTP 404)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mutex and the list come before the server because its handler holds references to them
    // and must not outlive them.
    std::mutex mutex;
    std::vector<std::string> paths;
    TlsServer server(certs_.serverCert, certs_.serverKey, [&](const SeenRequest& seen, TestReply& reply) {
      const std::lock_guard lock(mutex);
      paths.push_back(seen.method + " " + seen.path);
      if (seen.path == kTopPath) {
        reply.status = static_cast<int>(c.top.status);
        reply.body = c.top.body;
      } else {
        reply.contentType = "application/x-frostlyn-replay";
        reply.body = replayBytes;
      }
    });
    ServerSettings settings = settings_;
    settings.port = static_cast<unsigned>(server.port());
    const BestGameFetch best = fetchBestGame(settings);
    EXPECT_NE(best.error.find(c.error), std::string::npos) << best.error;
    EXPECT_EQ(best.badReply, c.badReply);
    const std::lock_guard lock(mutex);
    // The list of paths shows whether a second request was made: after a refused row the server
    // has seen /api/top and nothing more.
    if (*c.error == '\0') {
      EXPECT_EQ(std::string(best.replay.begin(), best.replay.end()), replayBytes);
      EXPECT_EQ(paths, (std::vector<std::string>{"GET /api/top", "GET /replay/17.frostlyn-replay"}));
    } else {
      EXPECT_TRUE(best.replay.empty());
      EXPECT_EQ(paths, std::vector<std::string>{"GET /api/top"});
    }
  }
  ServerSettings offline = settings_;
  offline.offline = true;
  EXPECT_NE(fetchBestGame(offline).error.find("no network"), std::string::npos);
}

} // namespace

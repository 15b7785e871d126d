/*
 * Checks the sending of a score, from the text of the form and the reply up to whole HTTPS
 * exchanges and the worker thread behind the game. SubmitOverTls makes certificates once for a
 * suite, and its tests hand settings straight to submitScore against servers on loopback. The
 * SubmissionWorker tests go the way the game does: initNetwork stores the settings, confirmName
 * saves the score and starts the worker, the slot's `done` flag announces the outcome, and
 * advanceFrame moves the screen on. Those settings and the count behind submissionInFlight belong
 * to the whole process, so these tests call initNetwork first and let the worker finish before
 * they end.
 */
#include "scores/submit.hpp"

#include "app/game.hpp"
#include "app/input.hpp"
#include "app/loop.hpp"
#include "fuzz/fuzz_inputs.hpp"
#include "scores/score_file.hpp"
#include "scores/worker.hpp"
#include "support/files.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"
#include "support/wait_for.hpp"
#include "tls_test_server.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A reply read in full gives {true, 12, 340}, the outcome expected wherever a server sends this.
const std::string kAccepted = R"({"ok":true,"plass":12,"totalt":340})";

// Compares with EXPECT, so that one run shows every field that differs. Failures point at these
// lines, which is why callers in a loop set a SCOPED_TRACE.
void expectOutcome(const SubmitOutcome& actual, const SubmitOutcome& expected) {
  EXPECT_EQ(actual.ok, expected.ok);
  EXPECT_EQ(actual.place, expected.place);
  EXPECT_EQ(actual.total, expected.total);
}

// --- Request and reply text

TEST(UrlEncodeTest, EncodesEveryByteButTheUnreservedOnes) {
  // Encoding goes byte by byte: the letter ae is the two UTF-8 bytes C3 A6 and becomes %C3%A6. The
  // case with a zero byte gives its length, 4, because a plain C string would end at that byte.
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"unreserved bytes stay", "AZaz09-._~", "AZaz09-._~"},
      {"space, ampersand and ae", "Ola & \xC3\xA6", "Ola%20%26%20%C3%A6"},
      {"space is never a plus", "a b", "a%20b"},
      {"form and path characters", "+=%/?#", "%2B%3D%25%2F%3F%23"},
      {"control, zero and high bytes in upper-case hex", std::string("\x01\x00\x7F\xFF", 4), "%01%00%7F%FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keepFuzzSeed("url_encode", c.text);
    EXPECT_EQ(urlEncode(c.text), c.expected);
  }
}

TEST(SubmitBodyTest, JoinsTheFourFieldsInOrder) {
  // The name is encoded while the minus of a score stays as it is. INT32_MIN has no positive
  // counterpart in 32 bits, so a conversion that first negated the number would overflow there.
  const struct {
    const char* name;
    std::int32_t score;
    std::string playerName;
    std::string expectedTail;
  } cases[] = {
      {"two words", 1200, "Ola Nordmann", "&score=1200&navn=Ola%20Nordmann"},
      {"negative score", -20, "Kari", "&score=-20&navn=Kari"},
      {"lowest score", INT32_MIN, "x", "&score=-2147483648&navn=x"},
      {"empty name", 0, "", "&score=0&navn="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildSubmitBody("NORDLYST2718", c.score, c.playerName),
              "api_key=NORDLYST2718&spill=frostlyn" + c.expectedTail);
  }
}

TEST(ReadReplyIntTest, ReadsLikeStoiAndNeverFails) {
  // The reply is searched as text and not parsed as JSON: the quoted key with its colon must
  // appear exactly, white space may follow, then a sign and digits up to the first other byte, so
  // 3.9 reads as 3. A number outside int32 gives 0 and is not clamped: 2147483647 is kept,
  // 2147483648 becomes 0. A missing member gives 0 too, so a caller cannot tell it from a real 0.
  const struct {
    const char* name;
    std::string reply;
    const char* key;
    std::int32_t expected;
  } cases[] = {
      {"plain member", kAccepted, "plass", 12},
      {"other member", kAccepted, "totalt", 340},
      {"one space before the number", R"({"plass": 7})", "plass", 7},
      {"every kind of white space", "{\"plass\":\t\n\v\f\r 7}", "plass", 7},
      {"signs", R"({"plass":-5,"totalt":+6})", "plass", -5},
      {"plus sign", R"({"plass":-5,"totalt":+6})", "totalt", 6},
      {"digits end at the first other byte", R"({"plass":3.9})", "plass", 3},
      {"first occurrence wins", R"({"plass":1,"plass":2})", "plass", 1},
      {"int32 limits", R"({"plass":2147483647,"totalt":-2147483648})", "plass", INT32_MAX},
      {"lowest int32", R"({"plass":2147483647,"totalt":-2147483648})", "totalt", INT32_MIN},
      {"just above int32", R"({"plass":2147483648})", "plass", 0},
      {"just below int32", R"({"plass":-2147483649})", "plass", 0},
      {"beyond 64 bits", R"({"plass":123456789012345678901234567890})", "plass", 0},
      {"quoted number", R"({"plass":"7"})", "plass", 0},
      {"sign without digits", R"({"plass":- 7})", "plass", 0},
      {"space before the colon", R"({"plass" :7})", "plass", 0},
      {"key inside a longer key", R"({"xplass":7})", "plass", 0},
      {"key without quotes", "plass:7", "plass", 0},
      {"pattern at the very end", R"({"plass":)", "plass", 0},
      {"absent", R"({"ok":true})", "plass", 0},
      {"empty reply", "", "plass", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keepFuzzSeed("reply", c.reply);
    EXPECT_EQ(readReplyInt(c.reply, c.key), c.expected);
  }
}

TEST(JudgeReplyTest, MarkerAnywhereDecidesAndNumbersAreReadAnyway) {
  // The exact marker text alone decides `ok`, even in the middle of an HTML page. The numbers are
  // read apart from it: a blank after the colon of "ok" breaks the marker, yet 12 and 340 are
  // still found.
  const struct {
    const char* name;
    std::string reply;
    SubmitOutcome expected;
  } cases[] = {
      {"accepted", kAccepted, {true, 12, 340}},
      {"marker only", R"({"ok":true})", {true, 0, 0}},
      {"marker inside an error page", "<p>{\"ok\":true,\"plass\":3}</p>", {true, 3, 0}},
      {"space after the colon", R"({"ok": true,"plass":12,"totalt":340})", {false, 12, 340}},
      {"refused with numbers", R"({"ok":false,"plass":5,"totalt":9})", {false, 5, 9}},
      {"marker cut short", R"({"ok":tru)", {false, 0, 0}},
      {"empty", "", {false, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keepFuzzSeed("reply", c.reply);
    expectOutcome(judgeReply(c.reply), c.expected);
  }
}

// --- Settings

TEST(ServerSettingsTest, EnvironmentOverridesBuiltInValues) {
  using Env = std::map<std::string, std::string>;
  // An empty port counts as unset and gives 443, but one that is not a whole number from 0 to
  // 65535 gives 0 and does not fall back. Port 0 then makes the submission fail, as a case further
  // down shows, so a mistyped port never sends the score to the usual one.
  const struct {
    const char* name;
    Env env;
    std::string host;
    unsigned port;
    std::string apiKey;
    std::string caBundle;
  } cases[] = {
      {"nothing set", {}, kScoreHost, 443, kDefaultApiKey, ""},
      {"empty values count as unset",
       {{"FROSTLYN_SCORE_HOST", ""}, {"FROSTLYN_SCORE_PORT", ""}, {"FROSTLYN_API_KEY", ""}},
       kScoreHost,
       443,
       kDefaultApiKey,
       ""},
      {"everything set",
       {{"FROSTLYN_SCORE_HOST", "scores.example"},
        {"FROSTLYN_SCORE_PORT", "8443"},
        {"FROSTLYN_API_KEY", "TESTKEYS0001"},
        {"FROSTLYN_CA_BUNDLE", "/tmp/ca.pem"}},
       "scores.example",
       8443,
       "TESTKEYS0001",
       "/tmp/ca.pem"},
      {"highest port", {{"FROSTLYN_SCORE_PORT", "65535"}}, kScoreHost, 65535, kDefaultApiKey, ""},
      {"port zero", {{"FROSTLYN_SCORE_PORT", "0"}}, kScoreHost, 0, kDefaultApiKey, ""},
      {"port too high", {{"FROSTLYN_SCORE_PORT", "65536"}}, kScoreHost, 0, kDefaultApiKey, ""},
      {"negative port", {{"FROSTLYN_SCORE_PORT", "-1"}}, kScoreHost, 0, kDefaultApiKey, ""},
      {"port with trailing text", {{"FROSTLYN_SCORE_PORT", "443x"}}, kScoreHost, 0, kDefaultApiKey, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ServerSettings settings = readServerSettings([&](const char* name) -> const char* {
      const auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(settings.host, c.host);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.apiKey, c.apiKey);
    EXPECT_EQ(settings.caBundle, c.caBundle);
  }
}

// Each limit is on (0 would turn it off) and none outlasts the whole exchange's 30 s.
TEST(ServerSettingsTest, AFailingSubmissionEndsWithinThirtySeconds) {
  // A lookup that finds nothing leaves the built-in values, which are the ones a player gets.
  const ServerSettings settings = readServerSettings([](const char*) -> const char* { return nullptr; });
  EXPECT_EQ(settings.totalTimeout, 30);
  // Strictly below the total, so that each of these limits has time to end an exchange before the
  // overall one does.
  for (const long limit : {settings.connectTimeout, settings.stallTime}) {
    EXPECT_GT(limit, 0);
    EXPECT_LT(limit, settings.totalTimeout);
  }
}

TEST(ServerSettingsTest, BuiltInKeyIsEightCapitalsThenFourDigits) {
  const std::string key = kDefaultApiKey;
  // Stops the test on a wrong length, because the ranges below step 8 bytes into the key.
  ASSERT_EQ(key.size(), 12u);
  EXPECT_TRUE(std::all_of(key.begin(), key.begin() + 8, [](char c) { return c >= 'A' && c <= 'Z'; }));
  EXPECT_TRUE(std::all_of(key.begin() + 8, key.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

TEST(InitNetworkTest, BrokenPipeIsAnErrorNotTheEnd) {
  // By default a write to a pipe without a reader raises SIGPIPE and ends the process. After this
  // call it has to come back as an error, or a server that hangs up could take the game down with
  // it.
  initNetwork(ServerSettings{});
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  // Cleared first, so that an EPIPE left from earlier cannot pass for this write's.
  errno = 0;
  EXPECT_EQ(::write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);
}

// --- Exchanges with a real HTTPS server on 127.0.0.1

class SubmitOverTls : public ::testing::Test {
protected:
  // Runs once for each suite and not for each test. SubmissionWorker inherits it, so that suite
  // makes a folder and certificates of its own in the same static members.
  static void SetUpTestSuite() {
    // The random number in the folder's name keeps test runs going on at the same time apart.
    std::random_device entropy;
    dir_ = std::filesystem::temp_directory_path() / ("frostlyn-tls-" + std::to_string(entropy()));
    std::filesystem::create_directories(dir_);
    certs_ = makeTestCertificates(dir_);
    // A proxy in the developer's environment must not swallow loopback traffic.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    initNetwork(ServerSettings{});
  }
  static void TearDownTestSuite() {
    // With an error code given, a folder that cannot be removed does not throw out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The production settings aimed at a test server, trusting the test CA, with short time-outs.
  static ServerSettings settingsFor(int port) {
    // Fields not set here, the API key among them, keep their built-in values. The stall limit of
    // 1 s lies below the total of 3 s, so a silent server is given up on before the whole exchange
    // runs out.
    ServerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<unsigned>(port);
    settings.caBundle = certs_.caFile;
    settings.connectTimeout = 2;
    settings.stallTime = 1;
    settings.totalTimeout = 3;
    return settings;
  }

  static std::unique_ptr<TlsServer> answering(int status, std::string body) {
    // Status and body are captured by value, because the server goes on answering after this
    // function has returned.
    return std::make_unique<TlsServer>(certs_.serverCert, certs_.serverKey,
                                       [status, body](const SeenRequest&, TestReply& reply) {
                                         reply.status = status;
                                         reply.body = body;
                                       });
  }

  static inline std::filesystem::path dir_;
  static inline TestCertificates certs_;
};

TEST_F(SubmitOverTls, RequestOnTheWireIsExactlyTheForm) {
  const auto server = answering(200, kAccepted);
  ServerSettings settings = settingsFor(server->port());
  settings.apiKey = "TESTKEYS0001";

  expectOutcome(submitScore(settings, -20, "Ola & \xC3\xA6"), {true, 12, 340});

  // An ASSERT, since the checks below need a request to look at.
  ASSERT_EQ(server->requestsSeen(), 1);
  const SeenRequest seen = server->lastRequest();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/highscores.php");
  EXPECT_EQ(seen.version, "HTTP/1.1");
  // The fields come in a fixed order, the minus stays bare and the name's UTF-8 bytes are encoded
  // one by one.
  EXPECT_EQ(seen.body, "api_key=TESTKEYS0001&spill=frostlyn&score=-20&navn=Ola%20%26%20%C3%A6");
  // No Expect, Accept or caching header: only what the form post needs.
  const std::vector<std::pair<std::string, std::string>> expectedHeaders{
      {"Content-Length", std::to_string(seen.body.size())},
      {"Content-Type", "application/x-www-form-urlencoded"},
      {"Host", "127.0.0.1:" + std::to_string(server->port())},
      {"User-Agent", "FrostlynClient/1.0"},
  };
  // The whole list is compared, so an extra header fails the test just as a missing one does.
  EXPECT_EQ(seen.headers, expectedHeaders);
}

// Past 1 MiB of body libcurl would ask for 100-continue unless told not to. (The test
// server refuses form bodies past 8 KiB unread, so only the head is looked at.)
TEST_F(SubmitOverTls, LargeBodyGoesWithoutExpect) {
  const auto server = answering(200, kAccepted);
  // 2 << 20 is 2,097,152 bytes, past the 1 MiB mark before the other fields are counted; "a" needs
  // no encoding, so the length stays the same in the form.
  const std::string name(2 << 20, 'a');
  submitScore(settingsFor(server->port()), 1, name);

  ASSERT_EQ(server->requestsSeen(), 1);
  const SeenRequest seen = server->lastRequest();
  const auto header = [&](const std::string& wanted) {
    return std::count_if(seen.headers.begin(), seen.headers.end(),
                         [&](const auto& h) { return h.first == wanted; });
  };
  EXPECT_EQ(header("Expect"), 0);
  // One Content-Length shows that the body is announced with its size, and that the head really
  // was recorded; without that, finding no Expect would prove nothing.
  EXPECT_EQ(header("Content-Length"), 1);
}

TEST_F(SubmitOverTls, OutcomeFollowsTheReplyBody) {
  const std::string huge(10 * 1024 * 1024, ' ');
  const std::string marker = kSuccessMarker;
  // Puts the marker's last byte at position `markerEnd` of the body by writing markerEnd -
  // marker.size() blanks before it. At kMaxReplyBytes the marker just fits; one more and its last
  // byte is cut off, so it no longer counts. The 10 MiB behind it make both replies run past the
  // cap.
  const auto padded = [&](std::size_t markerEnd) {
    return std::string(markerEnd - marker.size(), ' ') + marker + huge;
  };
  const struct {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> location;
    // With 3000 headers the 40-byte values alone come to 120,000 bytes. The exchange has to fail
    // on them although the body would be accepted.
    int floodHeaders;
    SubmitOutcome expected;
  } cases[] = {
      {"accepted", 200, kAccepted, {}, 0, {true, 12, 340}},
      {"error status with the marker", 500, R"({"ok":true,"plass":3})", {}, 0, {true, 3, 0}},
      {"refused with numbers", 200, R"({"ok":false,"plass":5,"totalt":9})", {}, 0, {false, 5, 9}},
      {"error page", 404, "<html>Ikke funnet</html>", {}, 0, {false, 0, 0}},
      {"empty body", 200, "", {}, 0, {false, 0, 0}},
      {"redirect is not followed", 307, "", "/elsewhere", 0, {false, 0, 0}},
      {"10 MB reply judged on its start", 200, kAccepted + huge, {}, 0, {true, 12, 340}},
      {"marker ending at the cap", 200, padded(kMaxReplyBytes), {}, 0, {true, 0, 0}},
      {"marker one byte past the cap", 200, padded(kMaxReplyBytes + 1), {}, 0, {false, 0, 0}},
      {"flood of headers", 200, kAccepted, {}, 3000, {false, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer server(certs_.serverCert, certs_.serverKey, [&c](const SeenRequest& request, TestReply& reply) {
      // Any other path is answered with an acceptance, so a client that followed the redirect to
      // /elsewhere would report success and fail the case.
      if (request.path != "/highscores.php") {
        reply.body = kAccepted;
        return;
      }
      reply.status = c.status;
      if (c.location) {
        reply.headers.emplace_back("Location", *c.location);
      }
      for (int i = 0; i < c.floodHeaders; ++i) {
        reply.headers.emplace_back("X-Fyll-" + std::to_string(i), std::string(40, 'f'));
      }
      reply.body = c.body;
    });
    expectOutcome(submitScore(settingsFor(server.port()), 100, "Kari"), c.expected);
    EXPECT_EQ(server.requestsSeen(), 1); // no retry, no redirect followed
  }
}

TEST_F(SubmitOverTls, UntrustedOrUnreachableServerFails) {
  const auto trusted = answering(200, kAccepted);
  const TlsServer wrongName(certs_.wrongNameCert, certs_.wrongNameKey,
                            [](const SeenRequest&, TestReply& reply) { reply.body = kAccepted; });
  const DeadPort refusing(false);
  // The servers that do answer would accept the score, so a failed outcome has to come from the
  // client's own checks. In the last case the host holds "/x?", which inside a URL would start a
  // path and a query; it must be refused although the port and the certificate are right.
  const struct {
    const char* name;
    int port;
    std::string caBundle;
    std::string host;
  } cases[] = {
      {"certificate from an unknown authority", trusted->port(), "", "127.0.0.1"},
      {"certificate for another name", wrongName.port(), certs_.caFile, "127.0.0.1"},
      {"refused port", refusing.port(), certs_.caFile, "127.0.0.1"},
      {"port zero", 0, certs_.caFile, "127.0.0.1"},
      {"host that would change the path", trusted->port(), certs_.caFile, "127.0.0.1/x?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings settings = settingsFor(c.port);
    settings.caBundle = c.caBundle;
    settings.host = c.host;
    expectOutcome(submitScore(settings, 100, "Kari"), {false, 0, 0});
  }
  // No request means the client gave up before sending the form, and with it the key.
  EXPECT_EQ(trusted->requestsSeen(), 0);
  EXPECT_EQ(wrongName.requestsSeen(), 0);
}

// The extra CA a self-hosting player names is trusted beside the system's, which stay trusted. The
// system's store here is one of the test's making, mounted over /etc/ssl/certs in the probe's own
// mount namespace, which only root may make.
TEST_F(SubmitOverTls, AnExtraCaIsTrustedBesidesTheSystemsOwn) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount a certificate store of the test's making";
  }
  namespace fs = std::filesystem;
  const fs::path systemStore = dir_ / "system-store";
  fs::create_directories(systemStore);
  // The same CA is stored under two names because TLS libraries may read either a single bundle
  // file or a folder of certificates.
  for (const char* name : {"frostlyn-test-ca.pem", "ca-certificates.crt"}) {
    fs::copy_file(certs_.caFile, systemStore / name, fs::copy_options::overwrite_existing);
  }
  // Makes the links named by hash through which OpenSSL finds a CA in a folder.
  ASSERT_EQ(std::system(("openssl rehash " + systemStore.string() + " >/dev/null 2>&1").c_str()), 0);
  fs::create_directories(dir_ / "extra");
  // Another CA name and another folder, so that neither the issuers nor the files of the two sets
  // can be mixed up.
  const TestCertificates extra = makeTestCertificates(dir_ / "extra", "Frostlyn Extra Test CA");
  const auto bySystemCa = answering(200, kAccepted);
  const TlsServer byExtraCa(extra.serverCert, extra.serverKey,
                            [](const SeenRequest&, TestReply& reply) { reply.body = kAccepted; });
  // The last case is the counter-check: without the extra CA its server is refused, so the
  // acceptance before it is owed to the named file and not to the system's store.
  const struct {
    const char* name;
    int port;
    std::string caBundle; // "-": none
    int status;           // the probe's: 0 accepted, 1 failed
  } cases[] = {
      {"signed by the system's CA, no extra CA named", bySystemCa->port(), "-", 0},
      {"signed by the system's CA, an extra CA named", bySystemCa->port(), extra.caFile, 0},
      {"signed by the extra CA", byExtraCa.port(), extra.caFile, 0},
      {"signed by a CA neither trusts", byExtraCa.port(), "-", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command = std::string(FROSTLYN_SUBMIT_PROBE) + " " + std::to_string(c.port) + " " +
                                c.caBundle + " " + systemStore.string();
    // Each case gets a new process, so the mount disappears with it and nothing about certificates
    // is carried over to the next.
    const int status = std::system(command.c_str());
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // 3 is the probe's code for a mount that failed, as in a container that forbids it even to
    // root. That says nothing about certificates, so the test is skipped and not failed.
    if (code == 3) {
      GTEST_SKIP() << "no mount namespace can be made here";
    }
    EXPECT_EQ(code, c.status);
  }
}

// Far beyond any wait of these tests: a limit set so never ends an exchange here.
constexpr long kFarBeyond = 3600;
// Only guards against a hang: an exchange that has not ended by then never would.
constexpr auto kHangGuard = std::chrono::seconds(120);

// Sends one score on a thread of its own; the outcome, or nothing when the exchange has not ended
// within kHangGuard (the thread is then left to end with the server).
std::optional<SubmitOutcome> submitGuarded(const ServerSettings& settings,
                                           std::optional<std::future<SubmitOutcome>>& exchange) {
  // The settings are copied into the thread, which may outlive the caller's. The future goes into
  // the caller's variable because the destructor of one made by std::async waits for its thread:
  // held locally, it would block the return after a time-out and undo the guard.
  exchange = std::async(std::launch::async, [settings] { return submitScore(settings, 100, "Kari"); });
  if (exchange->wait_for(kHangGuard) != std::future_status::ready) {
    return std::nullopt;
  }
  return exchange->get();
}

// Each limit on its own ends an exchange that would otherwise go on for good: the other two are
// set far beyond the wait, so the exchange ending at all shows that this limit ended it.
TEST_F(SubmitOverTls, EachTimeLimitEndsAnExchangeThatWouldGoOn) {
  // Declared first, so that it is joined after the servers below are gone and have let it end.
  std::optional<std::future<SubmitOutcome>> exchange;
  // The handler refers to the server it is given to, which works because it runs only when a
  // request comes in, after the server has been built.
  TlsServer silent(certs_.serverCert, certs_.serverKey,
                   [&silent](const SeenRequest&, TestReply&) { silent.stall(); });
  TlsServer trickling(certs_.serverCert, certs_.serverKey,
                      [&trickling](const SeenRequest&, TestReply& reply) {
                        // A blank now and then, for as long as the client listens.
                        reply.trickle = [&trickling](std::string& chunk) {
                          chunk = " ";
                          // The trickle goes on while this is true, so it ends when `pause`
                          // answers true.
                          return !trickling.pause(std::chrono::milliseconds(200));
                        };
                      });
  const DeadPort neverHandshakes(true);
  const struct {
    const char* name;
    int port;
    // In seconds, and in each case just one limit is short. The first case shows that the
    // connection limit covers the TLS handshake as well as the TCP connection.
    long connectTimeout, stallTime, totalTimeout;
  } cases[] = {
      {"TLS handshake never answered: the connection limit", neverHandshakes.port(), 1, kFarBeyond,
       kFarBeyond},
      {"request never answered: the stall limit", silent.port(), kFarBeyond, 1, kFarBeyond},
      {"a blank every 200 ms for good: the overall limit", trickling.port(), kFarBeyond, kFarBeyond, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings settings = settingsFor(c.port);
    settings.connectTimeout = c.connectTimeout;
    settings.stallTime = c.stallTime;
    settings.totalTimeout = c.totalTimeout;
    const std::optional<SubmitOutcome> outcome = submitGuarded(settings, exchange);
    // An ASSERT, because the next line reads the outcome.
    ASSERT_TRUE(outcome) << "the exchange did not end: the limit is not applied";
    expectOutcome(*outcome, {false, 0, 0});
  }
  // One request each shows that both exchanges got as far as the wait they are meant to test, and
  // that neither was sent again after its limit.
  EXPECT_EQ(silent.requestsSeen(), 1);
  EXPECT_EQ(trickling.requestsSeen(), 1);
}

// The proxy a player's https_proxy names carries the exchange, unless no_proxy names the server.
TEST_F(SubmitOverTls, TheUsualProxySettingsApply) {
  const auto server = answering(200, kAccepted);
  const std::string target = "CONNECT 127.0.0.1:" + std::to_string(server->port()) + " HTTP/1.1";
  // The proxy sees no more than the CONNECT line with host and port; the form travels inside the
  // TLS connection to the server. Hence the outcome is the same in every case and the proxy's
  // request lines tell the two routes apart.
  const struct {
    const char* name;
    const char* variable;
    bool bypass; // no_proxy names the server
    std::vector<std::string> proxySees;
  } cases[] = {
      {"https_proxy", "https_proxy", false, {target}},
      {"HTTPS_PROXY", "HTTPS_PROXY", false, {target}},
      {"no_proxy names the server", "https_proxy", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConnectProxy proxy;
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    const ScopedEnvironment environment({{c.variable, address.c_str()},
                                         {"no_proxy", c.bypass ? "127.0.0.1" : nullptr},
                                         {"NO_PROXY", nullptr}});
    expectOutcome(submitScore(settingsFor(server->port()), 100, "Kari"), {true, 12, 340});
    EXPECT_EQ(proxy.requestLines(), c.proxySees);
  }
  // One for each case: the server is reached both through the proxy and directly.
  EXPECT_EQ(server->requestsSeen(), 3);
}

// Whatever the exchange meets, the key goes to the server alone: nothing the process writes to its
// standard streams holds it.
TEST_F(SubmitOverTls, TheKeyIsNeverPrinted) {
  const std::string key = "HEMMELIG4242";
  const auto accepting = answering(200, kAccepted);
  const auto refusing = answering(403, R"({"ok":false,"error":"wrong key"})");
  const TlsServer failing(certs_.serverCert, certs_.serverKey,
                          [](const SeenRequest&, TestReply& reply) { reply.status = 500; });
  const DeadPort refused(false);
  // One case for each way an exchange can end here: accepted, refused with a text, an error
  // without one, a failed certificate check and no connection at all.
  const struct {
    const char* name;
    int port;
    std::string caBundle;
  } cases[] = {
      {"accepted", accepting->port(), certs_.caFile},
      {"refused", refusing->port(), certs_.caFile},
      {"an empty error", failing.port(), certs_.caFile},
      {"an unknown authority", accepting->port(), ""},
      {"a refused connection", refused.port(), certs_.caFile},
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    ServerSettings settings = settingsFor(c.port);
    settings.apiKey = key;
    settings.caBundle = c.caBundle;
    // The outcome is left unread, as just the printed text matters here.
    submitScore(settings, 100, "Kari");
  }
  const std::string printed =
      ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find(key), std::string::npos) << printed;
  // The key did go out: the servers that were reached saw it in the form.
  EXPECT_NE(accepting->lastRequest().body.find("api_key=" + key), std::string::npos);
  EXPECT_NE(refusing->lastRequest().body.find("api_key=" + key), std::string::npos);
}

// --- The worker, through startSubmission and update

std::size_t countEntries(const Game& game, const std::string& name, std::int32_t score) {
  // Counts instead of searching, so that a score entered twice is noticed.
  return std::count_if(game.scores.highScores.begin(), game.scores.highScores.end(),
                       [&](const ScoreEntry& e) { return e.name == name && e.score == score; });
}

// Puts the game straight at the point where a finished round asks for a name, with all that
// confirmName is to send.
std::unique_ptr<Game> gameAtNameEntry(std::int32_t score, const std::string& name) {
  auto game = makeTestGame();
  game->sim.state = GameState::NameEntry;
  game->sim.score = score;
  game->playerName = name;
  return game;
}

class SubmissionWorker : public SubmitOverTls {
protected:
  // As a member it is built before the test's body and removed after it, so the games and servers
  // declared in a test are gone before their working directory is.
  ScratchDir scratch_; // the score file goes here
};

TEST_F(SubmissionWorker, ReplyDecidesTheScreenAfterSubmitting) {
  const struct {
    const char* name;
    std::string reply;
    GameState expectedState;
    SubmitOutcome expectedOutcome;
  } cases[] = {
      {"accepted", R"({"ok":true,"plass":3,"totalt":40})", GameState::SubmitResult, {true, 3, 40}},
      {"no marker", R"({"ok":false})", GameState::HighScoreTable, {false, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto server = answering(200, c.reply);
    // Must come before confirmName, because the worker is given no settings of its own; each case
    // has a new server and so a new port.
    initNetwork(settingsFor(server->port()));
    auto game = gameAtNameEntry(1500, "Kari");

    confirmName(*game);
    EXPECT_EQ(game->sim.state, GameState::Submitting);
    EXPECT_EQ(countEntries(*game, "Kari", 1500), 1u); // stored locally before sending
    // The worker fills in the outcome on its own thread, so it may be read only after `done` is
    // seen to be true.
    ASSERT_TRUE(waitFor([&] { return game->submission->done.load(); }));
    // A finished exchange does not change the screen by itself; the next frame picks the outcome
    // up and leaves Submitting.
    advanceFrame(*game, 1.0f / 60);

    EXPECT_EQ(game->sim.state, c.expectedState);
    expectOutcome(game->submission->outcome, c.expectedOutcome);
    EXPECT_EQ(server->lastRequest().body, "api_key=NORDLYST2718&spill=frostlyn&score=1500&navn=Kari");
    // Still one entry: the reply must not add the score a second time.
    EXPECT_EQ(countEntries(*game, "Kari", 1500), 1u);
    // `done` can be seen before the worker has stopped counting as in flight. Waiting for that too
    // keeps this worker out of the next case, which sets new settings.
    EXPECT_TRUE(waitFor([] { return !submissionInFlight(); }));
  }
}

TEST_F(SubmissionWorker, WorkerOutlivingTheGameWritesOnlyItsSharedSlot) {
  TlsServer stalling(certs_.serverCert, certs_.serverKey, [&stalling](const SeenRequest&, TestReply& reply) {
    // Holds the reply back until releaseStalls, so the test decides when the exchange may go on.
    stalling.stall();
    reply.body = kAccepted;
  });
  ServerSettings settings = settingsFor(stalling.port());
  settings.stallTime = 30; // the test, not a time-out, ends the stall
  settings.totalTimeout = 60;
  initNetwork(settings);
  auto game = gameAtNameEntry(700, "Ola");
  // Shares ownership of the slot, so that it can still be read once the game is gone.
  const std::shared_ptr<SubmitSlot> slot = game->submission;

  confirmName(*game);
  // Waits until the request has arrived, which makes sure the worker is in the middle of the
  // exchange when the game is destroyed.
  ASSERT_TRUE(waitFor([&] { return stalling.requestsSeen() == 1; }));
  EXPECT_TRUE(submissionInFlight());
  // The reply is still held back here, so a destructor that waited for the worker would hang until
  // a time-out.
  game.reset();
  stalling.releaseStalls();

  ASSERT_TRUE(waitFor([&] { return slot->done.load(); }));
  expectOutcome(slot->outcome, {true, 12, 340});
  EXPECT_TRUE(waitFor([] { return !submissionInFlight(); }));
}

// The score is in the score file by the time the server hears of it, and stays there whatever the
// server answers.
TEST_F(SubmissionWorker, TheScoreIsInTheScoreFileBeforeTheServerHearsOfIt) {
  std::mutex seen; // the server's thread writes, the test's reads
  std::string fileWhenAsked;
  TlsServer server(certs_.serverCert, certs_.serverKey, [&](const SeenRequest&, TestReply& reply) {
    const std::lock_guard lock(seen);
    // Read on the server's thread as the request is handled, so it holds what was on disk before
    // any answer could reach the game.
    fileWhenAsked = readFile(kScoreFileName);
    reply.status = 500;
  });
  initNetwork(settingsFor(server.port()));
  auto game = gameAtNameEntry(1500, "Kari");
  // This entry is put in memory and not in the file, so finding it on disk shows that the whole
  // list was written.
  game->scores.highScores = {{"Ola", 2000}};

  confirmName(*game);
  ASSERT_TRUE(waitFor([&] { return game->submission->done.load(); }));
  advanceFrame(*game, 1.0f / 60);
  const std::string fileAfterwards = readFile(kScoreFileName);

  const std::lock_guard lock(seen);
  EXPECT_EQ(server.requestsSeen(), 1);
  EXPECT_EQ(fileWhenAsked, "2000 Ola\n1500 Kari\n");
  EXPECT_EQ(fileAfterwards, fileWhenAsked);
  // Status 500 with an empty body has no marker, so the game goes to the table and not to the
  // result screen.
  EXPECT_EQ(game->sim.state, GameState::HighScoreTable);
  EXPECT_TRUE(waitFor([] { return !submissionInFlight(); }));
}

// In a child process: forbids new threads, then confirms a name. 0 when the game went to
// the table with the score in its list and no worker counted; 2 when threads cannot be forbidden.
int confirmNameWithoutThreads(Game& game, const std::filesystem::path& scratch) {
  // The child ends by _Exit, so it removes its working directory while it still may; saving
  // the score file then fails, which addScore absorbs.
  std::filesystem::remove_all(scratch);
  // As root only an unprivileged user is held to the process limit.
  const rlimit noNewThreads{0, 0};
  // The user is changed first, which needs root; lowering a limit needs no rights and still works
  // afterwards. With a limit of 0 any attempt to start a thread fails.
  if ((::geteuid() == 0 && ::setuid(65534) != 0) || ::setrlimit(RLIMIT_NPROC, &noNewThreads) != 0) {
    return 2;
  }
  confirmName(game);
  const bool listed = countEntries(game, "Ola", 900) == 1;
  // All three must hold. A start that failed after being counted would leave submissionInFlight
  // true for good, with no worker to end it.
  return game.sim.state == GameState::HighScoreTable && listed && !submissionInFlight() ? 0 : 1;
}

// Without a thread there is no Submitting: only ending the program would leave it.
TEST(SubmissionStartTest, NoThreadMeansHighScoreTableWithTheScoreListed) {
  const ScratchDir scratch;
  ServerSettings nowhere;
  nowhere.port = 0; // should a worker start after all, it sends nothing
  initNetwork(nowhere);
  auto game = gameAtNameEntry(900, "Ola");
  // A fresh child process: forking this one, with its server and audio threads, is unsafe.
  const std::string previousStyle = GTEST_FLAG_GET(death_test_style);
  // In this style the test program is started again and runs this test from the top up to the
  // EXPECT_EXIT, so the child has a scratch folder and a game of its own. Removing its folder
  // leaves the parent's alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(confirmNameWithoutThreads(*game, scratch.path())), ::testing::ExitedWithCode(0), "");
  // The flag holds for the whole program, so later death tests would inherit the change.
  GTEST_FLAG_SET(death_test_style, previousStyle);
}

} // namespace

/*
 * Sends requests to a server running inside the test process and checks status, body, headers and
 * what the store holds afterwards. Because the server shares the process, tests can also reach its
 * store, limits and commit queue directly, and can hook the moment before a batch is committed.
 * Most tests run once for each back-end through the parameterised fixtures; the rest compare
 * routeRequest with the listening server or look at a single function or socket option. Table rows
 * often share one server, so their order can matter: earlier rows fill limits and the score list.
 */
#include "server/routes.hpp"

#include "fuzz/fuzz_inputs.hpp"
#include "server/page.hpp"
#include "server/replies.hpp"
#include "server_fixture.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// A valid form with the right key. Bad cases are made by adding to it, so that just the added part
// is wrong.
const std::string kGood = gameForm(1200, "Ola Nordmann");

// Every route test runs once on each back-end: the replies must not tell them apart.
class SubmissionRoute : public ::testing::TestWithParam<BackEnd> {};
class OtherRoutes : public ::testing::TestWithParam<BackEnd> {};
class PageRoute : public ::testing::TestWithParam<BackEnd> {};

// The whole body is compared, so a refusal that carried more than its reason would fail.
void expectRefusal(const std::optional<ClientReply>& result, int status, const std::string& reason) {
  ASSERT_TRUE(result) << "no reply";
  EXPECT_EQ(result->status, status);
  EXPECT_EQ(result->body, refusalJson(reason));
  EXPECT_EQ(result->header("Content-Type"), "application/json; charset=utf-8");
}

// Both back-ends have a commits member, so one generic visitor serves them. It gives a reference
// into the store itself: a hook set through it acts on the running server.
CommitQueue& commitsOf(Store& store) {
  return std::visit([](auto& backEnd) -> CommitQueue& { return backEnd->commits; }, store.backEnd);
}

// Waits until `done` holds; the limit only keeps a broken server from hanging the test.
template <typename Done> void waitFor(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(1ms);
  }
}

// Submissions that arrive while a commit runs reach the store together and share the next
// commit: the listener hands them to the store at once, not one after the other.
TEST_P(SubmissionRoute, ConcurrentSubmissionsShareOneGroupCommit) {
  constexpr std::size_t kTogether = 8;
  InProcessServer server(GetParam());
  CommitQueue& commits = commitsOf(server.store());
  // The hook runs while a batch is being committed, on a thread other than the test's, so the
  // sizes it records need a lock.
  std::mutex sizesMutex;
  std::vector<std::size_t> sizes;
  const auto batchesSeen = [&] {
    const std::lock_guard lock(sizesMutex);
    return sizes.size();
  };
  commits.beforeBatch = [&](const std::vector<PendingGame*>& batch) {
    {
      // This lock sits in a block of its own because batchesSeen, called below, takes the same
      // mutex; holding it there would deadlock.
      const std::lock_guard lock(sizesMutex);
      sizes.push_back(batch.size());
    }
    // The first commit is held until the others have all reached the queue.
    waitFor([&] {
      const std::lock_guard lock(commits.mutex);
      // The first batch waits until eight more submissions are queued. For later batches the count
      // is already above 1, so they go straight on. The queue's mutex is taken here, so the hook
      // must be called without it held.
      return batchesSeen() > 1 || commits.queue.size() >= kTogether;
    });
  };
  // There is one slot for each client from the start, so the threads write to different elements
  // and need no lock.
  std::vector<std::optional<ClientReply>> replies(kTogether + 1);
  std::vector<std::thread> clients;
  clients.emplace_back([&] { replies[0] = server.post(gameForm(100, "Forst")); });
  // The first submission must be in its commit before the others are sent, or some of them could
  // join its batch and the sizes would differ.
  waitFor([&] { return batchesSeen() == 1; });
  for (std::size_t i = 1; i <= kTogether; ++i) {
    clients.emplace_back([&, i] { replies[i] = server.post(gameForm(200, "Spiller " + std::to_string(i))); });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  // The hook refers to local variables that are destroyed before the server is, so it is removed
  // once all clients have their replies.
  commits.beforeBatch = nullptr;
  // One game alone, then all eight together. Handing them over one after the other would give more
  // and smaller batches.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, kTogether}));
  for (const std::optional<ClientReply>& reply : replies) {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  EXPECT_EQ(countGames(server.store()), static_cast<std::int64_t>(kTogether + 1));
}

// Each refusal has its status and reason, and stores nothing.
TEST_P(SubmissionRoute, RefusesEveryBadFormAndStoresNothing) {
  const InProcessServer server(GetParam());
  // One byte past the longest name accepted; a name of 64 bytes passes in the next test.
  const std::string tooLong(65, 'a');
  // Each row breaks one rule. In the score rows %2B decodes to a plus sign, while a bare + decodes
  // to a blank, and 2147483648 is one past the largest int32. The last body is built to be 4097
  // bytes whatever the length of kGood: the form, one & and 4096 minus the form's length in
  // filler.
  const struct {
    const char* name;
    std::string body;
    int status;
    const char* reason;
    // Rows that leave this out are sent with the form's proper type, so the body alone is at
    // fault.
    std::string contentType = kFormContentType;
  } cases[] = {
      {"wrong key", gameForm(1, "Kari", "NORDLYST2719"), 401, "wrong key"},
      {"key cut short", gameForm(1, "Kari", "NORDLYST271"), 401, "wrong key"},
      {"empty key", gameForm(1, "Kari", ""), 401, "wrong key"},
      {"other game", "api_key=NORDLYST2718&spill=annet&score=1&navn=Kari", 400, "unknown game"},
      {"negative score", gameForm(-20, "Kari"), 400, "bad score"},
      {"plus sign", "api_key=NORDLYST2718&spill=frostlyn&score=%2B5&navn=Kari", 400, "bad score"},
      {"blank in score", "api_key=NORDLYST2718&spill=frostlyn&score=5%20&navn=Kari", 400, "bad score"},
      {"plus as a blank", "api_key=NORDLYST2718&spill=frostlyn&score=+5&navn=Kari", 400, "bad score"},
      {"score past int32", "api_key=NORDLYST2718&spill=frostlyn&score=2147483648&navn=Kari", 400,
       "bad score"},
      {"score of letters", "api_key=NORDLYST2718&spill=frostlyn&score=12a&navn=Kari", 400, "bad score"},
      {"empty score", "api_key=NORDLYST2718&spill=frostlyn&score=&navn=Kari", 400, "bad score"},
      {"empty name", gameForm(1, ""), 400, "bad name"},
      {"name of 65 bytes", gameForm(1, tooLong), 400, "bad name"},
      {"name with a tab", gameForm(1, "Ka\tri"), 400, "bad name"},
      {"name with DEL", gameForm(1, "Kari\x7F"), 400, "bad name"},
      {"name with a C1 control", gameForm(1, "Kari\xC2\x85"), 400, "bad name"},
      {"name not UTF-8", gameForm(1, "Kari\xE6"), 400, "bad name"},
      {"name with NUL", "api_key=NORDLYST2718&spill=frostlyn&score=1&navn=Ka%00ri", 400, "bad name"},
      {"field twice, same value", kGood + "&navn=Ola%20Nordmann", 400, "duplicate field"},
      {"field twice, encoded name", kGood + "&nav%6E=x", 400, "duplicate field"},
      {"fifth field", kGood + "&ekstra=1", 400, "unknown field"},
      {"field missing", "api_key=NORDLYST2718&spill=frostlyn&score=1", 400, "missing field"},
      {"empty body", "", 400, "malformed form"},
      {"pair without =", kGood + "&navn", 400, "malformed form"},
      {"trailing &", kGood + "&", 400, "malformed form"},
      {"broken escape", "api_key=NORDLYST2718&spill=frostlyn&score=1&navn=Kari%G1", 400, "malformed form"},
      {"escape cut short", "api_key=NORDLYST2718&spill=frostlyn&score=1&navn=Kari%4", 400, "malformed form"},
      {"JSON instead of a form", kGood, 415, "wrong content type", "application/json"},
      {"body of 4097 bytes", kGood + "&" + std::string(4096 - kGood.size(), 'x'), 413, "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusal(server.post(c.body, c.contentType), c.status, c.reason);
  }
  EXPECT_EQ(countGames(const_cast<InProcessServer&>(server).store()), 0);
}

TEST_P(SubmissionRoute, AcceptsTheGamesFormAndAnswersCompactly) {
  InProcessServer server(GetParam());
  const std::string longest(64, 'x');
  // The rows build on each other in one store. After 1200 and 800, the score 2147483647 takes
  // first place of three, and 0 comes fourth of four. The last row repeats a player whose best
  // stays 1200, second behind 2147483647, so he gets place 2 and the total stays 4: it counts
  // players, not games.
  const struct {
    const char* name;
    std::string body;
    std::string reply;
    std::string storedName;
    std::int32_t storedScore;
  } cases[] = {
      {"the game's form", gameForm(1200, "Ola Nordmann"),
       R"({"ok":true,"plass":1,"totalt":1,"verifisert":false})", "Ola Nordmann", 1200},
      {"letters past ASCII", gameForm(800, "\xC3\x86rlig \xE2\x9C\xA8"),
       R"({"ok":true,"plass":2,"totalt":2,"verifisert":false})", "\xC3\x86rlig \xE2\x9C\xA8", 800},
      {"fields in another order, + for a blank",
       "navn=Liv+Berg&score=2147483647&spill=frostlyn&api_key=NORDLYST2718",
       R"({"ok":true,"plass":1,"totalt":3,"verifisert":false})", "Liv Berg", 2147483647},
      {"zero, 64 bytes of name, leading zeros",
       "api_key=NORDLYST2718&spill=frostlyn&score=0000&navn=" + longest,
       R"({"ok":true,"plass":4,"totalt":4,"verifisert":false})", longest, 0},
      // A worse game: his best of 1200 still counts.
      {"charset on the content type", gameForm(900, "Ola Nordmann"),
       R"({"ok":true,"plass":2,"totalt":4,"verifisert":false})", "Ola Nordmann", 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The content type is picked by the row's name, so the row that starts with "charset" must
    // keep that beginning.
    const auto result = server.post(c.body, std::string(c.name).starts_with("charset")
                                                ? "application/x-www-form-urlencoded; charset=UTF-8"
                                                : kFormContentType);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, c.reply);
    EXPECT_EQ(result->header("Content-Type"), "application/json; charset=utf-8");
    // The worse game in the last row is stored as well, although it does not change the player's
    // place.
    EXPECT_EQ(countStored(server.store(), c.storedName, c.storedScore), 1);
  }
}

TEST_P(OtherRoutes, WrongMethodsAndPathsAreRefused) {
  const InProcessServer server(GetParam());
  const HeaderLines form{{"Content-Type", kFormContentType}};
  // A known path with the wrong method gives 405 and lists the methods it takes; an unknown path
  // gives 404 without Allow. The look-alike has an X where the real path has a dot, which would
  // match if the path were treated as a regular expression.
  const struct {
    const char* name;
    ClientRequest request;
    int status;
    const char* reason;
    std::optional<std::string> allow;
  } cases[] = {
      {"GET of the form", {"GET", "/highscores.php", {}, ""}, 405, "method not allowed", "POST"},
      {"PUT of the form", {"PUT", "/highscores.php", form, kGood}, 405, "method not allowed", "POST"},
      {"POST of the page", {"POST", "/", form, kGood}, 405, "method not allowed", "GET, HEAD"},
      {"DELETE of the list", {"DELETE", "/api/top", {}, ""}, 405, "method not allowed", "GET, HEAD"},
      {"another path", {"GET", "/admin", {}, ""}, 404, "not found", std::nullopt},
      {"the form path with a slash",
       {"POST", "/highscores.php/", form, kGood},
       404,
       "not found",
       std::nullopt},
      {"a look-alike path", {"POST", "/highscoresXphp", form, kGood}, 404, "not found", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = server.send(c.request);
    expectRefusal(result, c.status, c.reason);
    // For the 404 rows this expects no Allow header at all, as an empty optional.
    EXPECT_EQ(result->header("Allow"), c.allow);
  }
  EXPECT_EQ(countGames(const_cast<InProcessServer&>(server).store()), 0);
}

// Accepted submissions per address and minute; refusals do not count.
TEST_P(SubmissionRoute, LimitsAcceptedSubmissionsPerClientAddress) {
  // Two accepted submissions per address, with X-Forwarded-For taken into account, so one client
  // can play several addresses.
  InProcessServer server(GetParam(), 2, true);
  const auto from = [&](const char* address, const std::string& body) {
    return server.post(body, kFormContentType, {{"X-Forwarded-For", address}});
  };
  // The wrong key comes first: had it taken a place, the second good form below would be refused.
  EXPECT_EQ(from("10.0.0.1", gameForm(1, "a", "WRONGKEY0000"))->status, 401);
  EXPECT_EQ(from("10.0.0.1", gameForm(1, "a"))->status, 200);
  EXPECT_EQ(from("10.0.0.1", gameForm(2, "a"))->status, 200);
  const auto third = from("10.0.0.1", gameForm(3, "a"));
  expectRefusal(third, 429, "too many submissions");
  EXPECT_EQ(third->header("Retry-After"), "60");
  // The proxy appends the address it saw; what the client wrote before it is not believed.
  EXPECT_EQ(from("10.0.0.2, 10.0.0.1", gameForm(4, "a"))->status, 429);
  EXPECT_EQ(from("10.0.0.1, 10.0.0.2", gameForm(5, "a"))->status, 200);
  EXPECT_EQ(countStored(server.store(), "a", 3), 0);
  // Scores 1 and 2 from the first address and 5 from the second.
  EXPECT_EQ(countGames(server.store()), 3);
}

// A game the store could not keep is not counted: the client may send it again at once.
TEST_P(SubmissionRoute, AGameNotStoredDoesNotCountAgainstTheLimit) {
  // With a limit of 1, a failed game that kept its place would make the very next one fail.
  InProcessServer server(GetParam(), 1, true);
  CommitQueue& commits =
      std::visit([](auto& backEnd) -> CommitQueue& { return backEnd->commits; }, server.store().backEnd);
  const auto post = [&](std::int32_t score) {
    return server.post(gameForm(score, "a"), kFormContentType, {{"X-Forwarded-For", "10.0.0.1"}});
  };
  // Throwing just before the batch is written makes the commit fail, which the client sees as 503.
  commits.beforeBatch = [](const std::vector<PendingGame*>&) { throw std::runtime_error("planned"); };
  expectRefusal(post(1), 503, "storage failed");
  commits.beforeBatch = nullptr;
  EXPECT_EQ(post(2)->status, 200);
  // The stored game did take the single place, so the limit itself still works after the failure.
  expectRefusal(post(3), 429, "too many submissions");
  EXPECT_EQ(countGames(server.store()), 1);
}

// Behind a proxy each IPv6 client counts by its /64: rotating addresses within it does not
// reset the limit, while the next /64 is another client.
TEST_P(SubmissionRoute, LimitsAnIPv6ClientByItsSixtyFour) {
  InProcessServer server(GetParam(), 2, true);
  const auto from = [&](const char* address, std::int32_t score) {
    return server.post(gameForm(score, "v6"), kFormContentType, {{"X-Forwarded-For", address}})->status;
  };
  // The first four groups of the address name the /64. Two rows fill 2001:db8:1:2 and the next two
  // are refused, one of them behind a foreign IPv4 entry that does not count. Then 2001:db8:1:3
  // takes its own two, the second although the list begins with an address from the full /64.
  const struct {
    const char* forwarded;
    int status;
  } steps[] = {
      {"2001:db8:1:2::1", 200},
      {"2001:db8:1:2::2", 200},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", 429},
      {"203.0.113.5, 2001:db8:1:2::99", 429},
      {"2001:db8:1:3::1", 200},
      {"2001:db8:1:2::1, 2001:db8:1:3::1", 200},
      {"2001:db8:1:3::abcd", 429},
  };
  std::int32_t score = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.forwarded);
    EXPECT_EQ(from(s.forwarded, ++score), s.status);
  }
  // Two accepted games from each of the two networks.
  EXPECT_EQ(countGames(server.store()), 4);
}

// Wrong keys get a limit of their own per client; past it no key is looked at, so a right one
// is refused too and the answer tells nothing. Other clients go on.
TEST_P(SubmissionRoute, LimitsWrongKeysPerClient) {
  // The submission limit is set far out of reach, so a 429 here can come only from the limit on
  // wrong keys.
  InProcessServer server(GetParam(), 1000, true);
  // Set on the running service, which is fine here as no request has been sent yet.
  server.service().wrongKeys.perWindow = 3;
  const auto from = [&](const char* address, const std::string& key) {
    return server.post(gameForm(1, "k", key), kFormContentType, {{"X-Forwarded-For", address}});
  };
  for (int i = 0; i < 3; ++i) {
    expectRefusal(from("10.0.0.1", "GUESS000000" + std::to_string(i)), 401, "wrong key");
  }
  const auto past = from("10.0.0.1", "GUESS0000009");
  expectRefusal(past, 429, "too many wrong keys");
  EXPECT_EQ(past->header("Retry-After"), "60");
  // The right key gets the same answer as a wrong one, so someone guessing cannot tell from the
  // reply that a guess was right.
  expectRefusal(from("10.0.0.1", kDefaultApiKey), 429, "too many wrong keys");
  // Right keys never count: this client has room for all three wrong ones still.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(from("10.0.0.2", kDefaultApiKey)->status, 200);
  }
  for (int i = 0; i < 3; ++i) {
    expectRefusal(from("10.0.0.2", "GUESS000000" + std::to_string(i)), 401, "wrong key");
  }
  // Just the five right keys from the second client were stored; the right key refused above left
  // nothing.
  EXPECT_EQ(countGames(server.store()), 5);
}

// A form posted by another site's page is refused; the game's client sends neither header.
TEST_P(SubmissionRoute, RefusesCrossSitePosts) {
  InProcessServer server(GetParam());
  // An Origin counts as the server's own when host and port match those the client asked for, so
  // the port picked at start has to be part of it.
  const std::string self = "127.0.0.1:" + std::to_string(server.port());
  // The rows show how the two headers combine: a cross-site Sec-Fetch-Site refuses the post even
  // beside a matching Origin, and its value is compared without regard to case. An Origin with the
  // right host but another port is foreign too.
  const struct {
    const char* name;
    HeaderLines headers;
    int status;
  } cases[] = {
      {"Origin of another site", {{"Origin", "https://elsewhere.example"}}, 403},
      {"Origin of another port", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"Origin null (a sandboxed page)", {{"Origin", "null"}}, 403},
      {"the browser says cross-site", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"cross-site in capitals", {{"Sec-Fetch-Site", "Cross-Site"}}, 403},
      {"cross-site with its own Origin",
       {{"Origin", "http://" + self}, {"Sec-Fetch-Site", "cross-site"}},
       403},
      {"Origin of the server itself", {{"Origin", "http://" + self}}, 200},
      {"same origin", {{"Sec-Fetch-Site", "same-origin"}}, 200},
      {"neither, as the game sends it", {}, 200},
  };
  std::int32_t score = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = server.post(gameForm(++score, "Kari"), kFormContentType, c.headers);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(reply->body, refusalJson("cross-site request"));
    }
  }
  // The last three rows are the accepted ones.
  EXPECT_EQ(countGames(server.store()), 3);
}

// Bodies over the limit are turned away: a declared length past the upload limit at once, without
// reading the body; chunks once they end, and a form without a replay past 4 KiB once it is read.
// The server here would wait ten minutes for a body it wanted, so a reply at all (the client gives
// up after 10 s) shows that it did not wait. A body of exactly 4 KiB is read and checked as a form
// (here not one: 400).
TEST_P(SubmissionRoute, RefusesALargeBodyBeforeItArrives) {
  // Both timeouts are raised, as either one would end the wait for a missing body and hide that
  // the server had been waiting.
  ListenerSettings patient;
  patient.idleTimeoutSeconds = 600;
  patient.requestTimeoutSeconds = 600;
  const InProcessServer server(GetParam(), 1000, false, patient);
  // The empty line that ends the head is left out, so each row can add its own length or transfer
  // header.
  const std::string head =
      "POST /highscores.php HTTP/1.1\r\nHost: x\r\nContent-Type: "s + kFormContentType + "\r\n";
  // Chunk sizes are hexadecimal: 1000 is 4096 bytes, so two such chunks make 8192 and are refused,
  // while one is exactly the limit. In the first row 8 KiB of the declared 100 MB are sent and
  // nothing follows, so a server that read the whole body would not answer in time. With neither a
  // length nor chunks the answer is 411.
  const struct {
    const char* name;
    std::string request;
    int status;
    bool ours; // our JSON refusal, not the HTTP library's own page
  } cases[] = {
      {"declared 100 MB, 8 KiB sent", head + "Content-Length: 100000000\r\n\r\n" + std::string(8192, 'a'),
       413, true},
      {"chunks past 4 KiB",
       head + "Transfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(4096, 'a') + "\r\n1000\r\n" +
           std::string(4096, 'a') + "\r\n0\r\n\r\n",
       413, true},
      {"declared 4 KiB, the most a form may have",
       head + "Content-Length: 4096\r\n\r\n" + std::string(4096, 'a'), 400, true},
      {"declared 4 KiB and a byte", head + "Content-Length: 4097\r\n\r\n" + std::string(4097, 'a'), 413,
       true},
      {"chunks of 4 KiB in all",
       head + "Transfer-Encoding: chunked\r\n\r\n1000\r\n" + std::string(4096, 'a') + "\r\n0\r\n\r\n", 400,
       true},
      {"no length at all", head + "\r\n" + kGood, 411, true},
      {"length not a number", head + "Content-Length: 12x\r\n\r\n" + kGood, 400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RawReply reply = server.sendRaw(c.request);
    EXPECT_EQ(reply.status, c.status);
    if (c.ours) {
      // These 12 characters are the start common to the server's own refusals.
      EXPECT_EQ(reply.body.substr(0, 12), R"({"ok":false,)");
    }
  }
  EXPECT_EQ(countGames(const_cast<InProcessServer&>(server).store()), 0);
}

// A declared length of any number of digits is read as the number it is: one past what fits in
// a machine word is a body far over the limit (413), never a failed conversion (500); leading
// zeros add nothing. Over the socket and through the routes alone.
TEST_P(SubmissionRoute, ALengthOfManyDigitsIsTooLargeNotAFailure) {
  InProcessServer server(GetParam());
  const std::string head =
      "POST /highscores.php HTTP/1.1\r\nHost: x\r\nContent-Type: "s + kFormContentType + "\r\n";
  // The first value is past 9223372036854775807 but fits an unsigned word; the second is the
  // largest that does; the third fits neither. The last row pads the true length of kGood with
  // zeros to 23 digits, so counting digits instead of reading the number would refuse a good form.
  const struct {
    const char* name;
    std::string length;
    int status;
  } cases[] = {
      {"19 digits, past a signed 64-bit number", "9999999999999999999", 413},
      {"20 digits, the largest unsigned 64-bit number", "18446744073709551615", 413},
      {"23 digits", "12345678901234567890123", 413},
      {"23 digits, zeros first",
       std::string(23 - std::to_string(kGood.size()).size(), '0') + std::to_string(kGood.size()), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built by hand so that the length reaches the routes as text, without an HTTP library having
    // parsed or refused it first. The body is the same short form in all rows; only the declared
    // length differs.
    const HttpRequest request{
        "POST",
        "/highscores.php",
        {{"Host", "x"}, {"Content-Type", kFormContentType}, {"Content-Length", c.length}},
        0,
        kGood,
        "127.0.0.1"};
    const HttpReply routed = routeRequest(server.service(), request);
    EXPECT_EQ(routed.status, c.status);
    if (c.status == 413) {
      EXPECT_EQ(routed.body, refusalJson("too large"));
    }
    // The same length over the socket also passes through the HTTP library's own handling of the
    // header.
    const RawReply reply = server.sendRaw(head + "Content-Length: " + c.length + "\r\n\r\n" + kGood);
    EXPECT_EQ(reply.status, c.status) << reply.head << reply.body;
  }
}

// The head, request line and header lines together, may take 8 KiB; past that it is refused
// before routing, however it is split into lines.
TEST_P(OtherRoutes, RefusesAHeadPastEightKibibytes) {
  const InProcessServer server(GetParam());
  const std::string request = "GET /api/top HTTP/1.1\r\nHost: x\r\n";
  // The request so far has 32 bytes, so of 8192 there are 8192 - 32 - 2 = 8158 left for more
  // header lines.
  const std::size_t room = kMaxHeadBytes - request.size() - 2; // the empty line ends the head
  // Makes header lines that take exactly the given number of bytes, names and line ends included,
  // with at most perLine bytes in a line. For 8158 bytes at 100 a line this gives 81 full lines
  // and a last one of 58. The remainder for the last line must hold at least its name and line
  // end, since the sizes are unsigned and would wrap below zero.
  const auto lines = [](std::size_t bytes, std::size_t perLine) {
    std::string text;
    for (int i = 0; bytes > 0; ++i) {
      const std::string name = "X-" + std::to_string(i) + ": ";
      const std::size_t value = std::min(perLine, bytes) - name.size() - 2;
      text += name + std::string(value, 'a') + "\r\n";
      bytes -= name.size() + value + 2;
    }
    return text;
  };
  // The pairs differ by a single byte and come both as one line and as many, so a limit on line
  // length or on the number of lines would not pass.
  const struct {
    const char* name;
    std::string head;
    int status;
  } cases[] = {
      {"8 KiB in one line", request + lines(room, room), 200},
      {"8 KiB in many lines", request + lines(room, 100), 200},
      {"a byte more in one line", request + lines(room + 1, room + 1), 431},
      {"a byte more in many lines", request + lines(room + 1, 100), 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RawReply reply = server.sendRaw(c.head + "\r\n");
    EXPECT_EQ(reply.status, c.status);
    // Both the list and a refusal begin like this, so the reply is the server's JSON and not an
    // error page of the HTTP library.
    EXPECT_EQ(reply.body.substr(0, 6), R"({"ok":)");
    if (c.status == 431) {
      EXPECT_EQ(reply.body, refusalJson("headers too large"));
    }
  }
}

TEST_P(SubmissionRoute, ChunkedFormWithinTheLimitIsAccepted) {
  InProcessServer server(GetParam());
  // The form is cut after 16 bytes, written as 10 in hexadecimal, and the rest goes into a second
  // chunk with its size worked out below. The server has to join the two before it reads the
  // fields.
  const std::string request = "POST /highscores.php HTTP/1.1\r\nHost: x\r\nContent-Type: "s +
                              kFormContentType + "\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
                              kGood.substr(0, 16) + "\r\n" +
                              [&] {
                                char size[16];
                                std::snprintf(size, sizeof size, "%zx", kGood.size() - 16);
                                return std::string(size);
                              }() +
                              "\r\n" + kGood.substr(16) + "\r\n0\r\n\r\n";
  const RawReply reply = server.sendRaw(request);
  EXPECT_EQ(reply.status, 200);
  // First place of one player shows that the joined form was read whole.
  EXPECT_EQ(reply.body, R"({"ok":true,"plass":1,"totalt":1,"verifisert":false})");
}

// routeRequest, which the request fuzzer drives, answers each request as the listening server does.
// Found by fuzzing: the page's status was left to the HTTP library, so in-process it had none.
TEST(RouteRequest, AnswersInProcessAsTheServerDoesOverASocket) {
  // Two separate services take part: the one inside this server, asked over a socket, and the one
  // set up below, asked by a function call. They have a store each but must be configured alike,
  // or their replies would differ for reasons that have nothing to do with routing.
  InProcessServer server;
  TempDir dir;
  std::string error;
  std::optional<Store> store = openStore((dir.path() / "scores.db").string(), error);
  ASSERT_TRUE(store) << error;
  Service service;
  // The service holds a digest of the key, not the key itself.
  service.apiKey = digestKey(kDefaultApiKey);
  service.accessLog = false;
  // The service just points at the store, which this test owns and closes at the end.
  service.store = &*store;
  // A fixed time, so that replies which show when a game was stored can be compared as text.
  service.now = [] { return kTestNow; };
  service.trust.accept = AcceptLevel::Unverified; // as InProcessServer's
  const std::string form = kFormContentType;
  const struct {
    const char* method;
    std::string target;
    std::string body;
    std::string contentType;
    HeaderLines extra = {};
  } cases[] = {
      {"GET", "/", "", ""},
      {"HEAD", "/api/top", "", ""},
      {"POST", "/highscores.php", kGood, form},
      {"POST", "/highscores.php", gameForm(900, "Kari"), form},
      {"GET", "/?x=1", "", ""},
      {"GET", "/api/top?limit=1", "", ""},
      {"GET", "/api/top?limit=0", "", ""},
      {"GET", "/api/%74op?lim%69t=2", "", ""},
      {"GET", "/api/top", "", "", {{"Range", "bytes=0-1,0-1,0-1"}}},
      {"POST", "/highscores.php", gameForm(1, "Kari", "NORDLYST2719"), form},
      {"POST", "/highscores.php", kGood + "&navn=x", form},
      {"POST", "/highscores.php", kGood, "application/json"},
      {"POST", "/highscores.php", kGood, form, {{"Origin", "https://elsewhere.example"}}},
      {"POST", "/highscores.php", kGood, form, {{"X-Fyll", std::string(9000, 'f')}}},
      {"POST", "/highscores.php", kGood + "&" + std::string(4096, 'x'), form},
      {"PUT", "/highscores.php", kGood, form},
      {"GET", "/admin", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // The Host line names the server's real port, as the socket request does, so the check on
    // Origin compares against the same host on both sides.
    HttpRequest request{c.method, c.target, {{"Host", "127.0.0.1:" + std::to_string(server.port())}},
                        0,        c.body,   "127.0.0.1"};
    if (!c.contentType.empty()) {
      request.headers.emplace_back("Content-Type", c.contentType);
      // Added by hand for the direct call alone; the request sent over the socket below is given
      // no length of its own.
      request.headers.emplace_back("Content-Length", std::to_string(c.body.size()));
    }
    request.headers.insert(request.headers.end(), c.extra.begin(), c.extra.end());
    keepFuzzSeed("server_request", writeRequestText({c.method, c.target, request.headers, c.body}));
    const HttpReply inProcess = routeRequest(service, request);
    HeaderLines sent = c.extra;
    if (!c.contentType.empty()) {
      sent.emplace_back("Content-Type", c.contentType);
    }
    const auto overSocket = server.send({c.method, c.target, sent, c.body});
    ASSERT_TRUE(overSocket);
    EXPECT_EQ(inProcess.status, overSocket->status);
    // For HEAD the routes may still fill in a body that does not go out over the socket, so an
    // empty one is expected there.
    EXPECT_EQ(std::string(c.method) == "HEAD" ? "" : inProcess.body, overSocket->body);
    EXPECT_EQ(inProcess.contentType, overSocket->header("Content-Type"));
    // Compared in one direction: the reply over the socket may carry further headers, which the
    // HTTP library adds.
    for (const auto& [name, value] : inProcess.headers) {
      EXPECT_EQ(overSocket->header(name), value) << name;
    }
  }
  closeStore(*store);
}

// The server's end, in this process, of the connection `client` made: the socket whose address is
// the client's peer and whose peer is the client's address; -1 when there is none yet.
int serverEndOf(int client) {
  sockaddr_in clientAddress{}, serverAddress{};
  socklen_t size = sizeof clientAddress;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&clientAddress), &size);
  size = sizeof serverAddress;
  ::getpeername(client, reinterpret_cast<sockaddr*>(&serverAddress), &size);
  // Client and server live in the same process, so the server's accepted socket is among this
  // process's own descriptors, which Linux lists here by number.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    // Descriptors that are not sockets fail getsockname, and the listening socket has no peer and
    // fails getpeername, so both drop out. Ports are compared crosswise: the server's local port
    // is the client's remote one, and the other way round.
    if (fd != client && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
        local.sin_family == AF_INET && local.sin_port == serverAddress.sin_port &&
        peer.sin_port == clientAddress.sin_port) {
      return fd;
    }
  }
  return -1;
}

// A TLS handshake goes out in several writes; held back by Nagle's rule for an acknowledgement
// that the client delays, one handshake in thirty took 40 ms longer.
TEST(Listener, SendsEveryWriteAtOnce) {
  InProcessServer server;
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int noDelay = 0;
  // The kernel completes a connect before the server has accepted it, and the option is set on the
  // accepted socket, so both may take a moment to appear. The loop looks again until the option is
  // on.
  waitFor([&] {
    const int end = serverEndOf(client);
    socklen_t size = sizeof noDelay;
    return end >= 0 && ::getsockopt(end, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0 && noDelay != 0;
  });
  // The wait above ends quietly when its time is up, so this check decides the test.
  EXPECT_NE(noDelay, 0);
  ::close(client);
}

// --- The list as JSON and as a page

class ListRoutes : public ::testing::TestWithParam<BackEnd> {
protected:
  // Two players share the top score, to show how equal places are numbered, and the last name
  // holds markup, quotes, an ampersand and a letter past ASCII, to show how output is escaped. The
  // posts go through the real route, so the list is filled as a game would fill it.
  void SetUp() override {
    for (const auto& [name, score] : std::vector<std::pair<std::string, int>>{
             {"Kari", 900}, {"Ola", 500}, {"Per", 900}, {"<b>\"Sn\xC3\xB8\"</b> & co", 100}}) {
      ASSERT_EQ(server_.post(gameForm(score, name))->status, 200);
    }
  }
  InProcessServer server_{GetParam()};
};

TEST_P(ListRoutes, TopAsJsonWithItsLimit) {
  const std::string all =
      R"({"ok":true,"totalt":4,"spillere":[)"
      R"({"plass":1,"navn":"Kari","score":900,"tid":"2023-11-14T22:13:20Z","verifisert":false},)"
      R"({"plass":1,"navn":"Per","score":900,"tid":"2023-11-14T22:13:20Z","verifisert":false},)"
      R"({"plass":3,"navn":"Ola","score":500,"tid":"2023-11-14T22:13:20Z","verifisert":false},)"
      R"({"plass":4,"navn":"\u003cb\u003e\"Sn)"
      "\xC3\xB8"
      R"(\"\u003c/b\u003e \u0026 co","score":100,"tid":"2023-11-14T22:13:20Z","verifisert":false}]})";
  // Limits from 1 to 100 are taken. For limit=1 the expected text is cut after the first player's
  // object and closed again, so totalt still says 4: it counts all players, not those listed. A
  // limit given twice is refused instead of one of them being chosen.
  const struct {
    const char* query;
    int status;
    std::string body;
  } cases[] = {
      {"", 200, all},
      {"?limit=100", 200, all},
      {"?limit=1", 200, all.substr(0, all.find("},") + 1) + "]}"},
      {"?limit=0", 400, refusalJson("bad limit")},
      {"?limit=101", 400, refusalJson("bad limit")},
      {"?limit=-1", 400, refusalJson("bad limit")},
      {"?limit=abc", 400, refusalJson("bad limit")},
      {"?limit=2&limit=3", 400, refusalJson("bad limit")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto result = server_.get(std::string(kTopPath) + c.query);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->body, c.body);
    EXPECT_EQ(result->header("Content-Type"), "application/json; charset=utf-8");
  }
}

TEST_P(ListRoutes, PageShowsEveryNameAsText) {
  const auto result = server_.get("/");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->header("Content-Type"), "text/html; charset=utf-8");
  // A missing header becomes an empty string, in which nothing is found, so the check fails
  // cleanly.
  EXPECT_NE(result->header("Content-Security-Policy").value_or("").find("default-src 'none'"),
            std::string::npos);
  EXPECT_EQ(result->header("Strict-Transport-Security"), "max-age=31536000");
  const std::string& page = result->body;
  // The same name is encoded in two ways: percent escapes in the link, where / becomes %2F and so
  // does not split the path, and entities in the visible text.
  EXPECT_NE(page.find("<td class=\"navn\"><a href=\"/spiller/%3Cb%3E%22Sn%C3%B8%22%3C%2Fb%3E%20%26%20co\">"
                      "&lt;b&gt;&quot;Sn\xC3\xB8&quot;&lt;/b&gt; &amp; co</a></td>"),
            std::string::npos);
  // The raw tag from the name must not appear anywhere, and the page has no script at all.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The second of the two equal players also shows place 1, and the date is shown without the time
  // of day.
  EXPECT_NE(page.find("<tr><td class=\"plass\">1</td><td class=\"navn\"><a "
                      "href=\"/spiller/Per\">Per</a></td><td class=\"score\">900</td>"
                      "<td class=\"dato\">2023-11-14</td><td class=\"reprise\"></td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("4 spillere"), std::string::npos);
}

// Each of the five characters that could end an element's text or a quoted attribute, in either
// quote, becomes its entity; everything else is left as it is.
TEST(PageText, EscapesWhatCouldEndTextOrAQuotedAttribute) {
  // Covers <, >, both quotes and &, with the apostrophe as a numeric entity. The two bytes of the
  // letter Æ pass through unchanged.
  EXPECT_EQ(escapeHtml("<a title='x' alt=\"y\">&\xC3\x86</a>"),
            "&lt;a title=&#39;x&#39; alt=&quot;y&quot;&gt;&amp;\xC3\x86&lt;/a&gt;");
}

TEST_P(PageRoute, EmptyListSaysSo) {
  // Starts a server without games; the fixture for the list tests would already have posted four.
  const InProcessServer server(GetParam());
  const auto result = server.get("/");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_NE(result->body.find("ingen resultater enna"), std::string::npos);
  // The table is left out altogether, not shown with a heading and no rows.
  EXPECT_EQ(result->body.find("<table"), std::string::npos);
}

// The parameterised tests run only through these lines, so a new fixture of this kind needs one
// too. The back-end's name ends up in the test's name, which tells which of them failed.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, SubmissionRoute, ::testing::ValuesIn(kBackEnds), backEndName);
INSTANTIATE_TEST_SUITE_P(BothBackEnds, OtherRoutes, ::testing::ValuesIn(kBackEnds), backEndName);
INSTANTIATE_TEST_SUITE_P(BothBackEnds, ListRoutes, ::testing::ValuesIn(kBackEnds), backEndName);
INSTANTIATE_TEST_SUITE_P(BothBackEnds, PageRoute, ::testing::ValuesIn(kBackEnds), backEndName);

} // namespace

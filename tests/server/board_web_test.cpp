// The table by period, a page at a time, and each player's own page: as HTML and as JSON, with
// what a cache may keep of them, and every bad period, offset, limit and name refused.

#include "server/board_links.hpp"
#include "server/caching.hpp"
#include "server/page.hpp"
#include "server/replies.hpp"
#include "server_fixture.hpp"

#include <gtest/gtest.h>

namespace {

// Tests board links, queries, pages, JSON and cache tags at two levels. The first tests call the
// parsing and rendering functions directly, mostly with records built by row(), so a failure
// points at one function. The BoardRoutes tests then send requests to an in-process server, after
// a fixture has posted five games, and run once per back-end. One name full of markup goes through
// both levels in raw, HTML-escaped and percent-encoded form, and the three constants must change
// together. Expected text is exact, so a new key order or wording fails here.
const std::string kHostile = "<b>\"Sn\xC3\xB8\"</b> & 'co'/..";
const std::string kHostileEscaped = "&lt;b&gt;&quot;Sn\xC3\xB8&quot;&lt;/b&gt; &amp; &#39;co&#39;/..";
// The slash inside the name becomes %2F, so the name stays a single path segment; the two dots
// need no encoding because other characters stand before them.
const std::string kHostileEncoded = "%3Cb%3E%22Sn%C3%B8%22%3C%2Fb%3E%20%26%20%27co%27%2F..";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The game's id is 40 plus the place, so a test can foretell the replay link: place 1 gives game
// 41 and place 51 gives game 91.
PlayerBest row(std::int32_t place, const std::string& name, std::int32_t best, bool verified = false) {
  return {place, name, best, kTestNow, 40 + place, verified};
}

// --- Links and queries

TEST(BoardLinks, NamesTravelPercentEncodedAndComeBackAsStored) {
  EXPECT_EQ(playerHref(kHostile), "/spiller/" + kHostileEncoded);
  EXPECT_EQ(playerNameOf("/spiller/" + kHostileEncoded, kPlayerPagePrefix), kHostile);
  // The query is cut off before the name is read, so "?x=1" does not become part of it.
  EXPECT_EQ(playerNameOf("/api/player/" + kHostileEncoded + "?x=1", kPlayerApiPrefix), kHostile);
  // A name of dots is no step up the path once a blank follows it.
  EXPECT_EQ(playerHref(".."), "/spiller/..%20");
  // The trailing blank that playerHref adds is dropped again on reading, so the round trip gives
  // two dots and not two dots and a space.
  EXPECT_EQ(playerNameOf(playerHref(".."), kPlayerPagePrefix), "..");
  // The request carries a plain A followed by the combining ring U+030A; the result is the single
  // character U+00C5. Without this step the same visible name could miss its stored record.
  EXPECT_EQ(playerNameOf("/spiller/A%CC%8A", kPlayerPagePrefix), "\xC3\x85"); // composed, as stored
}

TEST(BoardLinks, RefusesEveryNameNoPlayerCouldHave) {
  // The cases cover empty names, dot segments, raw slashes, NUL and other control characters,
  // invalid or cut-off UTF-8, a text direction override, broken percent escapes and a name that is
  // only a blank. The last two fail on the prefix: an encoded slash does not count as the prefix's
  // own, and the API path is no page path.
  const char* cases[] = {
      "/spiller/",    "/spiller/..",        "/spiller/.",       "/spiller/../api/top",
      "/spiller/a/b", "/spiller/%00",       "/spiller/Kari%00", "/spiller/%FF%FE",
      "/spiller/%C3", "/spiller/%E2%80%AE", "/spiller/%2",      "/spiller/%zz",
      "/spiller/%20", "/spiller/%09Kari",   "/spiller%2FKari",  "/api/player/Kari",
  };
  for (const char* target : cases) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(playerNameOf(target, kPlayerPagePrefix));
  }
  // The limit is 64 inclusive, so the pair of checks pins both sides of it.
  EXPECT_FALSE(playerNameOf("/spiller/" + std::string(65, 'a'), kPlayerPagePrefix));
  EXPECT_TRUE(playerNameOf("/spiller/" + std::string(64, 'a'), kPlayerPagePrefix));
}

TEST(BoardLinks, ReadsPeriodOffsetAndLimit) {
  const struct {
    const char* query;
    const char* reason; // empty: read
    Period period = Period::All;
    int offset = 0;
    int limit = 10;
    // True once the query names a period or an offset. A limit alone leaves it false, as the
    // "limit=7" case shows.
    bool given = false;
  } cases[] = {
      {"", ""},
      {"limit=7", "", Period::All, 0, 7},
      {"period=week", "", Period::Week, 0, 10, true},
      {"period=day&offset=50&limit=50", "", Period::Day, 50, 50, true},
      {"offset=1000000", "", Period::All, 1'000'000, 10, true},
      {"period=month&x=%00", "", Period::Month, 0, 10, true},
      {"period=year", "bad period"},
      {"period=", "bad period"},
      {"period=Week", "bad period"},
      {"period=day&period=day", "bad period"},
      {"period=day%00", "bad period"},
      {"offset=-1", "bad offset"},
      {"offset=1000001", "bad offset"},
      {"offset=99999999999999999999", "bad offset"},
      {"offset=1e3", "bad offset"},
      {"offset=", "bad offset"},
      {"offset=+5", "bad offset"},
      {"offset=0&offset=0", "bad offset"},
      {"limit=0", "bad limit"},
      {"limit=101", "bad limit"},
      {"limit=%35%30%30", "bad limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string reason;
    // 10 is the limit used when the query names none and 100 is the largest accepted. Values are
    // decoded before they are checked: "%35%30%30" becomes 500 and is refused as too large. An
    // unknown parameter such as x is ignored, even with a NUL in it.
    const std::optional<BoardQuery> query = readBoardQuery(c.query, 10, 100, reason);
    EXPECT_EQ(reason, c.reason);
    // Fatal on a mismatch, so that the fields below are read only when the parse gave what the
    // case expects.
    ASSERT_EQ(query.has_value(), std::string(c.reason).empty());
    if (query) {
      EXPECT_EQ(query->period, c.period);
      EXPECT_EQ(query->offset, c.offset);
      EXPECT_EQ(query->limit, c.limit);
      EXPECT_EQ(query->given, c.given);
    }
  }
}

// --- The pages from records

TEST(BoardPageText, HostileNameIsTextEverywhereAndItsLinkIsEncoded) {
  // The inner braces hold the rows of this page, and the 1 after them is the total over all pages,
  // which the caption shows as "av 1".
  const std::string page = renderBoardPage({{row(1, kHostile, 900, true)}, 1}, Period::Week, 0);
  EXPECT_TRUE(has(page, "<td class=\"navn\"><a href=\"/spiller/" + kHostileEncoded + "\">" + kHostileEscaped +
                            "</a></td>"))
      << page;
  // The name is the only source of a <b> here, so finding one would mean that it got through
  // unescaped somewhere. The page itself must therefore not use that tag.
  EXPECT_FALSE(has(page, "<b>"));
  EXPECT_FALSE(has(page, "<script"));
  EXPECT_TRUE(has(page, "<html lang=\"nb\">"));
  EXPECT_TRUE(has(page, "<a href=\"/?period=week\" aria-current=\"page\">DENNE UKA</a>"));
  // The all-time table is the default and links to the bare path, so it has one address instead of
  // two.
  EXPECT_TRUE(has(page, "<a href=\"/\">ALLE TIDER</a>"));
  EXPECT_TRUE(has(page, "<th scope=\"col\">Plass</th>"));
  EXPECT_TRUE(has(page, "<caption>Topplisten for denne uka, rad 1 til 1 av 1</caption>"));
  // Place 1 gives game 41, and the row is marked as verified.
  EXPECT_TRUE(has(page, "<a href=\"/replay/41.frostlyn-replay\">"));

  PlayerView view;
  view.name = kHostile;
  // best and totals are indexed by the Period value. Only the all-time slot is filled, so the
  // other periods must show a dash in place of a rank.
  view.best[static_cast<int>(Period::All)] = row(3, kHostile, 700, true);
  view.totals[static_cast<int>(Period::All)] = 12;
  // Two games, one verified and one not: the first must get a replay link and the second an empty
  // cell.
  view.recent = {{77, 700, kTestNow, true}, {76, 20, kTestNow - 60, false}};
  const std::string player = renderPlayerPage(view);
  EXPECT_TRUE(has(player, "<title>FROSTLYN | SPILLER | " + kHostileEscaped + "</title>")) << player;
  EXPECT_TRUE(has(player, "<h2>" + kHostileEscaped + "</h2>"));
  EXPECT_FALSE(has(player, "<b>"));
  EXPECT_TRUE(has(player, "<tr><th scope=\"row\">ALLE TIDER</th><td class=\"plass\">3 av 12</td>"
                          "<td class=\"score\">700</td>"));
  EXPECT_TRUE(has(player, "<tr><th scope=\"row\">I DAG</th><td class=\"plass\">&#8211;</td>"));
  // The page shows the time to the minute; the JSON for the same moment ends in 22:13:20.
  EXPECT_TRUE(has(player, "<td class=\"tid\">2023-11-14 22:13 UTC</td><td class=\"score\">700</td>"
                          "<td class=\"reprise\"><a href=\"/replay/77.frostlyn-replay\">"));
  EXPECT_TRUE(has(player, "<td class=\"score\">20</td><td class=\"reprise\"></td>"));
}

TEST(BoardPageText, LinksToThePagesBeforeAndAfter) {
  // A page holds 50 rows. From offset 20 the previous page would start at -30, so it is clamped to
  // 0 and its link drops the offset. A next link needs a row at offset plus 50: with 51 rows there
  // is one at 50, with 50 rows there is none. From 999,990 the next offset would be 1,000,040,
  // above the 1,000,000 that readBoardQuery accepts, so no link is offered although rows remain.
  const struct {
    int offset;
    std::int64_t total;
    const char* previous; // empty: none
    const char* next;
  } cases[] = {
      {0, 50, "", ""},
      {0, 51, "", "/?period=day&amp;offset=50"},
      {50, 51, "/?period=day", ""},
      {50, 101, "/?period=day", "/?period=day&amp;offset=100"},
      {20, 200, "/?period=day", "/?period=day&amp;offset=70"},
      {120, 130, "/?period=day&amp;offset=70", ""},
      {999'990, 2'000'000, "/?period=day&amp;offset=999940", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const std::string page =
        renderBoardPage({{row(c.offset + 1, "Kari", 5)}, c.total}, Period::Day, c.offset);
    const std::string previous = std::string("<a rel=\"prev\" href=\"") + c.previous + "\">";
    const std::string next = std::string("<a rel=\"next\" href=\"") + c.next + "\">";
    EXPECT_EQ(has(page, previous), *c.previous != 0) << page;
    // Looks for the rel alone as well, so a link with a wrong target is caught when none is
    // expected.
    EXPECT_EQ(has(page, "rel=\"prev\""), *c.previous != 0);
    EXPECT_EQ(has(page, next), *c.next != 0) << page;
    EXPECT_EQ(has(page, "rel=\"next\""), *c.next != 0);
    EXPECT_EQ(has(page, "<nav class=\"sider\" aria-label=\"Sider\">"), *c.previous != 0 || *c.next != 0);
  }
}

TEST(BoardJson, PageAndPlayerViewAsJson) {
  // Place 51 gives game 91. The limit is echoed as passed in, while the total of 60 counts rows
  // beyond this page.
  EXPECT_EQ(boardPageJson({{row(51, "Kari", 5, true)}, 60}, Period::Month, 50, 1),
            R"({"ok":true,"totalt":60,"spillere":[{"plass":51,"navn":"Kari","score":5,)"
            R"("tid":"2023-11-14T22:13:20Z","verifisert":true,"reprise":"/replay/91.frostlyn-replay"}],)"
            R"("period":"month","offset":50,"limit":1})");
  PlayerView view;
  view.name = "<Ola>";
  // Only the week is filled, and the all-time slot stays at zero: the view is written as given,
  // with nothing worked out across periods. An empty period keeps its place, total and score as 0
  // but has no time or verified key.
  view.best[static_cast<int>(Period::Week)] = row(2, "<Ola>", 300);
  view.totals[static_cast<int>(Period::Week)] = 4;
  view.recent = {{9, 300, kTestNow, false}};
  EXPECT_EQ(playerViewJson(view),
            R"({"ok":true,"navn":"\u003cOla\u003e","perioder":{"day":{"plass":0,"totalt":0,"score":0},)"
            R"("week":{"plass":2,"totalt":4,"score":300,"tid":"2023-11-14T22:13:20Z","verifisert":false},)"
            R"("month":{"plass":0,"totalt":0,"score":0},"all":{"plass":0,"totalt":0,"score":0}},)"
            R"("spill":[{"id":9,"score":300,"tid":"2023-11-14T22:13:20Z","verifisert":false}]})");
}

TEST(Caching, IfNoneMatchNamesTheTag) {
  const std::string tag = entityTag("body");
  // 32 characters and the two quotes, which belong to the tag.
  EXPECT_EQ(tag.size(), 34u);
  EXPECT_NE(tag, entityTag("body2"));
  // The header is a comma-separated list in which blanks are skipped, a weak W/ prefix is ignored
  // and a star matches anything. Each entry must equal the whole tag, quotes included, so a
  // missing first quote or an extra last character is no match.
  const struct {
    std::string header;
    bool matches;
  } cases[] = {
      {tag, true},      {"*", true}, {" " + tag + " ", true}, {"\"x\", " + tag, true}, {"W/" + tag, true},
      {"\"x\"", false}, {"", false}, {tag.substr(1), false},  {tag + "x", false},      {"\"x\",,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(tagMatches(c.header, tag), c.matches);
  }
}

// --- The routes, on each back-end

class BoardRoutes : public ::testing::TestWithParam<BackEnd> {
protected:
  // Five games make four players, as Ola plays twice. The later 50 must not replace Ola's best of
  // 500, but it does appear among the recent games. Kari and Per tie at 900, and the tests expect
  // Kari first. A failed post is fatal here, so the test body does not run on a half-filled board.
  void SetUp() override {
    for (const auto& [name, score] : std::vector<std::pair<std::string, int>>{
             {"Kari", 900}, {"Ola", 500}, {"Per", 900}, {kHostile, 100}, {"Ola", 50}}) {
      ASSERT_EQ(server_.post(gameForm(score, name))->status, 200);
    }
  }
  // The result is empty when no reply came, so the tests assert on it before reading the status or
  // body.
  std::optional<ClientReply> get(const std::string& target, const HeaderLines& headers = {}) const {
    return server_.send({"GET", target, headers, ""});
  }
  InProcessServer server_{GetParam()};
};

TEST_P(BoardRoutes, EachPeriodPagedAsJson) {
  // The games are all stamped with the same moment, which lies in each of the periods, so the four
  // tables must be alike.
  for (const char* period : {"day", "week", "month", "all"}) {
    SCOPED_TRACE(period);
    const auto first = get(std::string("/api/top?period=") + period + "&limit=2");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_TRUE(has(first->body, R"({"ok":true,"totalt":4,"spillere":[{"plass":1,"navn":"Kari")"))
        << first->body;
    EXPECT_TRUE(has(first->body, std::string(R"(],"period":")") + period + R"(","offset":0,"limit":2})"));
    const auto second = get(std::string("/api/top?period=") + period + "&offset=2&limit=2");
    ASSERT_TRUE(second);
    EXPECT_TRUE(has(second->body, R"("spillere":[{"plass":3,"navn":"Ola","score":500)")) << second->body;
    EXPECT_TRUE(has(second->body, R"({"plass":4,"navn":"\u003cb\u003e)"));
  }
  // An offset equal to the total is a valid request with an empty list, not a refusal, and the
  // total is still given.
  const auto past = get("/api/top?offset=4");
  ASSERT_TRUE(past);
  EXPECT_EQ(past->body, R"({"ok":true,"totalt":4,"spillere":[],"period":"all","offset":4,"limit":10})");
}

TEST_P(BoardRoutes, PlayerByNameAsJsonAndPage) {
  const auto json = get("/api/player/Ola");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 200);
  EXPECT_TRUE(
      has(json->body, R"({"ok":true,"navn":"Ola","perioder":{"day":{"plass":3,"totalt":4,"score":500,)"))
      << json->body;
  EXPECT_TRUE(has(json->body, R"("all":{"plass":3,"totalt":4,"score":500,)"));
  EXPECT_TRUE(has(json->body, R"(,"score":50,"tid":"2023-11-14T22:13:20Z","verifisert":false})"));

  // The name's encoded slash has to pass through the routing undecoded, or the path would split in
  // the middle of the name.
  const auto page = get(playerHref(kHostile));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->header("Content-Type"), kHtmlContentType);
  EXPECT_TRUE(has(page->body, "<title>FROSTLYN | SPILLER | " + kHostileEscaped + "</title>")) << page->body;
  EXPECT_TRUE(has(page->body, "<th scope=\"row\">ALLE TIDER</th><td class=\"plass\">4 av 4</td>"));
  EXPECT_EQ(page->header("Content-Security-Policy"), kPagePolicy);

  const auto board = get("/?period=month");
  ASSERT_TRUE(board);
  EXPECT_TRUE(has(board->body, "<a href=\"" + playerHref(kHostile) + "\">" + kHostileEscaped + "</a>"));
}

// Every bad value gets its reason, as JSON, and changes nothing.
TEST_P(BoardRoutes, RefusesBadValuesAndChangesNothing) {
  const std::int64_t games = countGames(server_.store()).value_or(-1);
  // 400 is for a name that no player could have, 404 for a proper name without games. An encoded
  // slash is part of the name, so "O%2Fla" gives 404 where the raw slash in "Ola/x" gives 400.
  // Names are matched by case, so "ola" does not find Ola. The HTML routes refuse in JSON too.
  const struct {
    std::string target;
    int status;
    const char* reason;
  } cases[] = {
      {"/?period=year", 400, "bad period"},
      {"/?period=", 400, "bad period"},
      {"/?offset=-50", 400, "bad offset"},
      {"/?offset=1000001", 400, "bad offset"},
      {"/?offset=50&offset=100", 400, "bad offset"},
      {"/api/top?period=DAY", 400, "bad period"},
      {"/api/top?offset=x", 400, "bad offset"},
      {"/api/top?period=week&limit=101", 400, "bad limit"},
      {"/api/top?period=week&limit=0", 400, "bad limit"},
      {"/api/player/", 400, "bad name"},
      {"/api/player/" + std::string(65, 'a'), 400, "bad name"},
      {"/api/player/%FF", 400, "bad name"},
      {"/api/player/Ola%00", 400, "bad name"},
      {"/api/player/%00", 400, "bad name"},
      {"/api/player/O%2", 400, "bad name"},
      {"/api/player/Ola/", 400, "bad name"},
      {"/api/player/Ola/x", 400, "bad name"},
      {"/api/player%2FOla", 400, "bad name"},
      {"/spiller/", 400, "bad name"},
      {"/spiller/..", 400, "bad name"},
      {"/spiller/../api/top", 400, "bad name"},
      {"/spiller/%E2%80%AEOla", 400, "bad name"},
      {"/spiller/Nobody", 404, "no such player"},
      {"/spiller/O%2Fla", 404, "no such player"},
      {"/api/player/ola", 404, "no such player"},
      {"/api/player/" + std::string(64, 'a'), 404, "no such player"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = get(c.target);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, refusalJson(c.reason));
    EXPECT_EQ(reply->header("Content-Type"), kJsonContentType);
    // A kept refusal could outlive its cause: a name that gives 404 now has a page once that
    // player posts a game.
    EXPECT_EQ(reply->header("Cache-Control"), "no-store");
  }
  EXPECT_EQ(countGames(server_.store()).value_or(-1), games);
}

// A tag that still names the body gives 304 and no body; a new game makes a new tag.
TEST_P(BoardRoutes, CachesKeepARepliesTagUntilItChanges) {
  for (const std::string& target :
       std::vector<std::string>{"/", "/?period=week&offset=0", "/api/top", "/api/top?period=day",
                                "/api/player/Kari", playerHref("Kari")}) {
    SCOPED_TRACE(target);
    const auto first = get(target);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(first->header("Cache-Control"), kShortCache);
    // The tag is made from the body alone, so two requests with no game between them must render
    // the same bytes. Anything in a page that varied per request would stop the 304 below.
    EXPECT_EQ(first->header("ETag"), entityTag(first->body));
    EXPECT_EQ(first->header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(first->header("Strict-Transport-Security"), "max-age=31536000");
    const std::string tag = first->header("ETag").value_or("");
    const auto again = get(target, {{"If-None-Match", "\"other\", " + tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->body, "");
    EXPECT_EQ(again->header("ETag"), tag);
    const auto stale = get(target, {{"If-None-Match", "\"other\""}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200);
    EXPECT_EQ(stale->body, first->body);
  }
  // Runs after the loop, since a new game changes the bodies compared there. Kari's best goes from
  // 900 to 950, so the old tag must now bring a full reply.
  const std::string before = get("/api/player/Kari")->header("ETag").value_or("");
  ASSERT_EQ(server_.post(gameForm(950, "Kari"))->status, 200);
  const auto changed = get("/api/player/Kari", {{"If-None-Match", before}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_NE(changed->header("ETag"), before);
}

// Each TEST_P above is only a pattern until this line gives it the back-ends to run on.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, BoardRoutes, ::testing::ValuesIn(kBackEnds), backEndName);

} // namespace

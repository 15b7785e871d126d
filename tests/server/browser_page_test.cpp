// The leaderboard's pages in a real browser (headless Chromium): hostile names shown as
// text, no script run, the tables drawn on a desktop and on a phone, and the links between
// periods, pages and players followed without any script.

#include "scored_process.hpp"
#include "server/board_links.hpp"
#include "server_fixture.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <regex>

namespace {

const std::string kHostile = "<script>alert(1)</script> & \xC3\x86rlig";
const std::string kRetitle = "<script>document.title='hacked'</script>";
constexpr int kMorePlayers = 56;

// Runs a shell command bounded in time; its exit status.
int shell(const std::string& command) {
  const int status = std::system(("timeout 120 " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BrowserPage : public ::testing::Test {
protected:
  void SetUp() override {
    process_ = startScored(
        {"--http", "--listen", "127.0.0.1:0", "--rate", "1000", "--db", (dir_.path() / "s.db").string()},
        dir_.path() / "server.txt");
    ASSERT_TRUE(process_);
    std::vector<std::pair<std::string, int>> games{
        {kHostile, 9000}, {"Kari Nordmann", 7200}, {kRetitle, 5000}, {"Ola", 300}};
    // More players than one page holds, so that there is a next page.
    for (int i = 1; i <= kMorePlayers; ++i) {
      games.emplace_back("Spiller " + std::to_string(i), 200 - i);
    }
    for (const auto& [name, score] : games) {
      ASSERT_EQ(
          httpPost(localTarget(process_->port), kSubmitPath, gameForm(score, name), kFormContentType)->status,
          200);
    }
  }
  void TearDown() override {
    if (process_) {
      EXPECT_EQ(stopScored(*process_, SIGTERM), 0);
    }
  }

  // Chromium headless with a scratch profile, nothing fetched but the page.
  std::string chromium(const std::string& what, const std::string& path = "/") const {
    return "chromium --headless=new --no-sandbox --disable-gpu --disable-background-networking"
           " --disable-component-update --disable-sync --no-first-run --hide-scrollbars --user-data-dir=" +
           (dir_.path() / "profile").string() + " " + what +
           " 'http://127.0.0.1:" + std::to_string(process_->port) + path + "' 2>" +
           (dir_.path() / "chromium.txt").string();
  }

  // Share of the picture's pixels within 12 % of `colour`.
  double shareOf(const std::filesystem::path& png, const std::string& colour) const {
    const auto out = dir_.path() / "share.txt";
    const int status = shell("convert " + png.string() + " -fuzz 12% -fill white -opaque '" + colour +
                             "' -fill black +opaque white -format '%[fx:mean]' info: > " + out.string());
    return status == 0 ? std::atof(readFile(out).c_str()) : -1;
  }

  // The document as the browser built it from `path`.
  std::string dom(const std::string& path) const {
    const auto file = dir_.path() / "dom.html";
    const int status = shell(chromium("--dump-dom", path) + " > " + file.string());
    EXPECT_EQ(status, 0) << readFile(dir_.path() / "chromium.txt");
    return readFile(file);
  }

  TempDir dir_;
  std::optional<ScoredProcess> process_;
};

TEST_F(BrowserPage, HostileNamesAreTextAndNoScriptRuns) {
  const auto dom = dir_.path() / "dom.html";
  ASSERT_EQ(shell(chromium("--dump-dom") + " > " + dom.string()), 0)
      << readFile(dir_.path() / "chromium.txt");
  const std::string page = readFile(dom);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; \xC3\x86rlig"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;script&gt;document.title='hacked'&lt;/script&gt;"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script"), std::string::npos) << page;
  // Had the second name's script run, the title would say so.
  EXPECT_NE(page.find("<title>FROSTLYN | TOPPLISTE</title>"), std::string::npos) << page;
}

TEST_F(BrowserPage, TableIsDrawnOnADesktopAndOnAPhone) {
  const struct {
    const char* name;
    const char* size;
  } screens[] = {{"desktop", "1000,800"}, {"phone", "390,844"}};
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    const auto png = dir_.path() / (std::string(screen.name) + ".png");
    ASSERT_EQ(shell(chromium("--window-size=" + std::string(screen.size) + " --screenshot=" + png.string())),
              0)
        << readFile(dir_.path() / "chromium.txt");
    if (const char* keep = std::getenv("FROSTLYN_KEEP_SCREENSHOTS")) {
      std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // Night covers the page; the heading is aurora green and the scores amber.
    EXPECT_GT(shareOf(png, "rgb(4,8,20)"), 0.5);
    EXPECT_GT(shareOf(png, "rgb(29,158,117)"), 0.002);
    EXPECT_GT(shareOf(png, "rgb(240,160,48)"), 0.0005);
  }
}

// The href of the first link whose attributes match `pattern`, as the browser would follow it.
std::string linkTarget(const std::string& page, const std::string& pattern) {
  std::smatch found;
  if (!std::regex_search(page, found, std::regex("<a " + pattern + " href=\"([^\"]*)\""))) {
    return "";
  }
  return std::regex_replace(found[1].str(), std::regex("&amp;"), "&");
}

TEST_F(BrowserPage, LinksBetweenPeriodsPagesAndPlayersWorkWithoutScript) {
  const std::string first = dom("/");
  EXPECT_NE(first.find("rad 1 til 50 av " + std::to_string(4 + kMorePlayers)), std::string::npos) << first;
  const std::string next = linkTarget(first, "rel=\"next\"");
  ASSERT_EQ(next, "/?period=all&offset=50");
  const std::string second = dom(next);
  EXPECT_NE(second.find("rad 51 til 60 av 60"), std::string::npos) << second;
  EXPECT_NE(second.find(">Spiller 56</a>"), std::string::npos);
  EXPECT_EQ(linkTarget(second, "rel=\"next\""), "");
  EXPECT_EQ(linkTarget(second, "rel=\"prev\""), "/");

  std::smatch dayLink;
  ASSERT_TRUE(std::regex_search(first, dayLink, std::regex("<a href=\"([^\"]*)\">I DAG</a>")));
  const std::string day = dom(dayLink[1].str());
  EXPECT_NE(day.find("<a href=\"/?period=day\" aria-current=\"page\">I DAG</a>"), std::string::npos) << day;
  EXPECT_NE(day.find("<title>FROSTLYN | TOPPLISTE | I DAG</title>"), std::string::npos);

  // Each hostile name's own page, reached by its link: shown literally, its script never run.
  for (const std::string& name : {kHostile, kRetitle}) {
    SCOPED_TRACE(name);
    const std::string href = playerHref(name);
    ASSERT_NE(first.find("href=\"" + href + "\""), std::string::npos) << first;
    const std::string player = dom(href);
    const std::string shown = std::regex_replace(
        std::regex_replace(std::regex_replace(name, std::regex("&"), "&amp;"), std::regex("<"), "&lt;"),
        std::regex(">"), "&gt;");
    EXPECT_NE(player.find("<title>FROSTLYN | SPILLER | " + shown + "</title>"), std::string::npos) << player;
    EXPECT_NE(player.find("<h2>" + shown + "</h2>"), std::string::npos);
    EXPECT_EQ(player.find("<script"), std::string::npos);
  }
}

TEST_F(BrowserPage, PagesReadAt360PixelsAndOnADesktop) {
  const struct {
    const char* name;
    const char* size;
    std::string path;
  } shots[] = {
      {"board-desktop", "1280,900", "/?period=week"},
      {"board-360", "360,740", "/?period=week"},
      {"player-desktop", "1280,900", playerHref(kHostile)},
      {"player-360", "360,740", playerHref(kHostile)},
  };
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.name);
    const auto png = dir_.path() / (std::string(shot.name) + ".png");
    ASSERT_EQ(shell(chromium("--window-size=" + std::string(shot.size) + " --screenshot=" + png.string(),
                             shot.path)),
              0)
        << readFile(dir_.path() / "chromium.txt");
    if (const char* keep = std::getenv("FROSTLYN_KEEP_SCREENSHOTS")) {
      std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_GT(shareOf(png, "rgb(4,8,20)"), 0.5);
    EXPECT_GT(shareOf(png, "rgb(29,158,117)"), 0.002);
    EXPECT_GT(shareOf(png, "rgb(240,160,48)"), 0.0005);
  }
}

} // namespace

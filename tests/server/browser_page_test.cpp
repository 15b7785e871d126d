// The leaderboard page in a real browser (headless Chromium): hostile names shown as
// text, no script run, and the table drawn on a desktop and on a phone.

#include "scored_process.hpp"
#include "server_fixture.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>

namespace {

const std::string kHostile = "<script>alert(1)</script> & \xC3\x86rlig";
const std::string kRetitle = "<script>document.title='hacked'</script>";

// Runs a shell command bounded in time; its exit status.
int shell(const std::string& command) {
  const int status = std::system(("timeout 120 " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class BrowserPage : public ::testing::Test {
protected:
  void SetUp() override {
    process_ = startScored({"--http", "--listen", "127.0.0.1:0", "--db", (dir_.path() / "s.db").string()},
                           dir_.path() / "server.txt");
    ASSERT_TRUE(process_);
    for (const auto& [name, score] : std::vector<std::pair<std::string, int>>{
             {kHostile, 9000}, {"Kari Nordmann", 7200}, {kRetitle, 5000}, {"Ola", 300}}) {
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
  std::string chromium(const std::string& what) const {
    return "chromium --headless=new --no-sandbox --disable-gpu --disable-background-networking"
           " --disable-component-update --disable-sync --no-first-run --hide-scrollbars --user-data-dir=" +
           (dir_.path() / "profile").string() + " " + what +
           " http://127.0.0.1:" + std::to_string(process_->port) + "/ 2>" +
           (dir_.path() / "chromium.txt").string();
  }

  // Share of the picture's pixels within 12 % of `colour`.
  double shareOf(const std::filesystem::path& png, const std::string& colour) const {
    const auto out = dir_.path() / "share.txt";
    const int status = shell("convert " + png.string() + " -fuzz 12% -fill white -opaque '" + colour +
                             "' -fill black +opaque white -format '%[fx:mean]' info: > " + out.string());
    return status == 0 ? std::atof(readFile(out).c_str()) : -1;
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

} // namespace

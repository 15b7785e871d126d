// What an operator reads about frostlyn-scored: README, --help and the manual page list the
// same options, so that none of them can fall behind the program.

#include "server/options.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::filesystem::path kSourceDir = std::filesystem::path(FROSTLYN_TEST_DATA_DIR) / ".." / ".." / "..";

// Every match of the first group of `pattern`, line by line.
std::set<std::string> optionsIn(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  std::istringstream lines(text);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, pattern)) {
      found.insert(match[1]);
    }
  }
  return found;
}

// The text from the first line holding `start` to the next line starting with `end`.
std::string section(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t from = text.find(start);
  if (from == std::string::npos) {
    return "";
  }
  const std::size_t to = text.find("\n" + end, from + start.size());
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::set<std::string> helpOptions() { return optionsIn(helpText(), std::regex(R"(^  (--[a-z-]+))")); }

std::set<std::string> manualOptions() {
  std::string manual = section(readFile(kSourceDir / "packaging/frostlyn-scored.8.in"), ".SH OPTIONS", ".SH");
  manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
  return optionsIn(manual, std::regex(R"(^\.BI? (--[a-z-]+))"));
}

std::set<std::string> readmeOptions() {
  const std::string readme = readFile(kSourceDir / "README.md");
  const std::size_t marker = readme.find("<!-- options -->");
  const std::string table =
      marker == std::string::npos ? "" : section(readme.substr(marker), "| Option |", "\n");
  return optionsIn(table, std::regex(R"(^\| `(--[a-z-]+))"));
}

TEST(OperatorDocs, ReadmeHelpAndManualListTheSameOptions) {
  const std::set<std::string> help = helpOptions();
  EXPECT_GE(help.size(), 16u); // every option of today, --metrics-listen among them
  EXPECT_EQ(help.count("--metrics-listen"), 1u);
  EXPECT_EQ(manualOptions(), help) << "the manual page's OPTIONS and --help differ";
  EXPECT_EQ(readmeOptions(), help) << "README's table of options and --help differ";
}

// Each listed option is one the program takes: a flag, or an option with a sample value.
TEST(OperatorDocs, EveryListedOptionIsTaken) {
  for (const std::string& option : helpOptions()) {
    SCOPED_TRACE(option);
    std::string error;
    const bool flag = option == "--http" || option == "--help" || option == "--version";
    std::vector<std::string> args{"--http", option};
    if (!flag) {
      args.push_back(option.ends_with("listen") ? "127.0.0.1:0"
                     : option == "--db" || option.ends_with("file") || option == "--cert" || option == "--key"
                         ? "x"
                     : option == "--accept"    ? "session"
                     : option == "--time-zone" ? "Europe/Oslo"
                                               : "60"); // a number every numeric option takes
    }
    EXPECT_TRUE(parseOptions(args, error)) << error;
  }
}

} // namespace

/*
 * Checks the program's command line in two steps: how arguments become a request, and what
 * answering that request prints and returns. The parsing cases go through read, which supplies the
 * program name. The answering cases build a CommandLine directly and capture both output streams
 * in temporary files, so a failure points at one step or the other.
 */
#include "app/command_line.hpp"
#include "app/seed.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Puts the program name in front, as main would receive it, so the cases list just what a user
// types. The vector is taken by value because the insertion changes it.
CommandLine read(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "frostlyn");
  return readCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

// What a stream written through a FILE* received.
struct CapturedFile {
  // A temporary file stands in for stdout or stderr, since the code under test writes to a FILE*.
  // It is removed by the C library once closed.
  std::FILE* file = std::tmpfile();
  ~CapturedFile() { std::fclose(file); }
  CapturedFile() = default;
  // Copying is ruled out because two copies would close the same stream twice.
  CapturedFile(const CapturedFile&) = delete;
  CapturedFile& operator=(const CapturedFile&) = delete;
  std::string text() const {
    // Goes back to the start, which C also requires between writing to a stream and reading from
    // it. The position ends at the end of the file again, so text can be called more than once.
    std::rewind(file);
    std::string out;
    // The character stays an int until EOF has been ruled out; as a char, a valid byte could
    // compare equal to EOF.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
      out.push_back(static_cast<char>(c));
    }
    return out;
  }
};

TEST(CommandLineTest, ArgumentsGiveTheRequest) {
  // Of two plain flags the first decides: --version --help asks for the version. An argument that
  // does not fit makes the whole line invalid and is the one named, even after a good flag. An
  // option that lacks its file names itself, as --verify does alone.
  const struct {
    std::vector<const char*> arguments;
    CommandLineRequest request;
    std::string badArgument;
  } cases[] = {
      {{}, CommandLineRequest::Play, ""},
      {{"--help"}, CommandLineRequest::Help, ""},
      {{"--version"}, CommandLineRequest::Version, ""},
      {{"--version", "--help"}, CommandLineRequest::Version, ""},
      {{"--help", "--version"}, CommandLineRequest::Help, ""},
      {{"--help", "--help"}, CommandLineRequest::Help, ""},
      {{"-h"}, CommandLineRequest::Invalid, "-h"},
      {{"--Help"}, CommandLineRequest::Invalid, "--Help"},
      {{"--help="}, CommandLineRequest::Invalid, "--help="},
      {{""}, CommandLineRequest::Invalid, ""},
      {{"--"}, CommandLineRequest::Invalid, "--"},
      {{"spill"}, CommandLineRequest::Invalid, "spill"},
      {{"--help", "extra"}, CommandLineRequest::Invalid, "extra"},
      {{"x", "--version"}, CommandLineRequest::Invalid, "x"},
      {{"--verify", "a.frostlyn-replay"}, CommandLineRequest::Verify, ""},
      {{"--replay", "a"}, CommandLineRequest::Watch, ""},
      {{"a.frostlyn-replay"}, CommandLineRequest::Watch, ""},
      {{"/etc/hostname"}, CommandLineRequest::Watch, ""},
      {{"--watch-best"}, CommandLineRequest::WatchBest, ""},
      {{"--watch-best", "a.frostlyn-replay"}, CommandLineRequest::Invalid, "a.frostlyn-replay"},
      {{"--verify"}, CommandLineRequest::Invalid, "--verify"},
      {{"--replay"}, CommandLineRequest::Invalid, "--replay"},
      {{"--verify", "a", "b"}, CommandLineRequest::Invalid, "b"},
      {{"a.frostlyn-replay", "--help"}, CommandLineRequest::Invalid, "a.frostlyn-replay"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.arguments) {
      // The brackets make an empty argument visible in a failure: it shows as [] and differs from
      // no arguments at all.
      shown += std::string("[") + a + "] ";
    }
    SCOPED_TRACE(shown);
    const CommandLine line = read(c.arguments);
    EXPECT_EQ(line.request, c.request);
    // For the empty argument this text is empty as well, so the request above is what tells that
    // case from a plain start.
    EXPECT_EQ(line.badArgument, c.badArgument);
  }
}

TEST(CommandLineTest, AnswersGoToTheirStreamsWithTheirExitStatus) {
  const struct {
    const char* name;
    CommandLine line;
    int status;
    std::vector<std::string> outHas; // empty: nothing at all
    std::vector<std::string> errHas;
  } cases[] = {
      {"version", {CommandLineRequest::Version, {}}, 0, {"frostlyn " FROSTLYN_VERSION "\n"}, {}},
      {"help",
       {CommandLineRequest::Help, {}},
       0,
       {"Usage: frostlyn [--help | --version]\n", "--version", "--replay FILE", "--verify FILE",
        "FROSTLYN_SCORE_FILE", "XDG_DATA_HOME", "FROSTLYN_SCORE_HOST", "FROSTLYN_SCORE_PORT",
        "FROSTLYN_API_KEY", "FROSTLYN_CA_BUNDLE"},
       {}},
      {"invalid",
       {CommandLineRequest::Invalid, "--fast"},
       2,
       {},
       {"frostlyn: unknown argument '--fast'\n", "Usage: frostlyn [--help | --version]\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedFile out;
    CapturedFile err;
    EXPECT_EQ(answerCommandLine(c.line, out.file, err.file), c.status);
    const std::string outText = out.text();
    const std::string errText = err.text();
    // Compares emptiness on both sides, so an answer that leaks onto the wrong stream fails even
    // though no expected part is listed for it.
    EXPECT_EQ(outText.empty(), c.outHas.empty()) << outText;
    EXPECT_EQ(errText.empty(), c.errHas.empty()) << errText;
    for (const std::string& part : c.outHas) {
      EXPECT_NE(outText.find(part), std::string::npos) << part;
    }
    for (const std::string& part : c.errHas) {
      EXPECT_NE(errText.find(part), std::string::npos) << part;
    }
  }
}

// The testing aid is named only by the builds that honour it.
TEST(CommandLineTest, HelpNamesTheSeedSettingWhereItIsHonoured) {
  CapturedFile out;
  CapturedFile err;
  answerCommandLine({CommandLineRequest::Help, {}}, out.file, err.file);
  // Both sides are booleans, so the same test holds in either kind of build: the name must be
  // present where the constant is true and absent where it is false.
  EXPECT_EQ(out.text().find("FROSTLYN_SEED") != std::string::npos, kSeedSettingHonoured) << out.text();
}

} // namespace

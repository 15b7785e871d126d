#include "app/command_line.hpp"

#include "app/config.hpp"
#include "app/seed.hpp"

namespace {

constexpr const char* kUsageLine = "Usage: frostlyn [--help | --version]\n";

void printHelp(std::FILE* out) {
  std::fputs(kUsageLine, out);
  std::fputs("Frostlyn, an arcade shooter with a Norwegian user interface.\n"
             "\n"
             "Options:\n"
             "  --help     show this help and exit\n"
             "  --version  show the version and exit\n"
             "\n"
             "Environment (an empty value counts as unset):\n"
             "  FROSTLYN_SCORE_FILE  the file that keeps the best scores, instead of\n"
             "                       $XDG_DATA_HOME/frostlyn/frostlyn_score.txt\n"
             "  XDG_DATA_HOME        the folder for the game's data (default ~/.local/share)\n",
             out);
  std::fprintf(out,
               "  FROSTLYN_SCORE_HOST  the score server's host name or address\n"
               "                       (default %s)\n"
               "  FROSTLYN_SCORE_PORT  its port, 1 to 65535 (default %u)\n"
               "  FROSTLYN_API_KEY     the key the score server expects\n"
               "  FROSTLYN_CA_BUNDLE   a PEM file with an extra certificate authority to trust\n",
               kScoreHost, kScorePort);
  if (kSeedSettingHonoured) {
    std::fputs("  FROSTLYN_SEED        testing aid of Debug builds: a fixed random seed,\n"
               "                       0 to 4294967295, so that runs repeat\n",
               out);
  }
}

} // namespace

CommandLine readCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    CommandLineRequest asked = CommandLineRequest::Invalid;
    if (argument == "--help") {
      asked = CommandLineRequest::Help;
    } else if (argument == "--version") {
      asked = CommandLineRequest::Version;
    }
    if (asked == CommandLineRequest::Invalid) {
      return {asked, argument};
    }
    if (line.request == CommandLineRequest::Play) {
      line.request = asked;
    }
  }
  return line;
}

const char* versionLine() { return "frostlyn " FROSTLYN_VERSION; }

int answerCommandLine(const CommandLine& line, std::FILE* out, std::FILE* err) {
  switch (line.request) {
  case CommandLineRequest::Play: return 0;
  case CommandLineRequest::Help: printHelp(out); return 0;
  case CommandLineRequest::Version: std::fprintf(out, "%s\n", versionLine()); return 0;
  case CommandLineRequest::Invalid: break;
  }
  std::fprintf(err, "frostlyn: unknown argument '%.*s'\n", static_cast<int>(line.badArgument.size()),
               line.badArgument.data());
  std::fputs(kUsageLine, err);
  return 2;
}

/*
 * Turns the argument list into one CommandLine value and answers the requests that need no game.
 * readCommandLine tries the replay forms first and goes through the arguments for help and version
 * only when those forms leave Play. answerCommandLine then prints what there is to say and gives
 * the exit status. The views in a CommandLine point into argv, so argv must outlive it.
 */
#include "app/command_line.hpp"

#include "app/config.hpp"
#include "app/seed.hpp"

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kUsageLine = "Usage: frostlyn [--help | --version]\n"
                                   "       frostlyn [--replay] FILE | --verify FILE\n"
                                   "       frostlyn --watch-best\n";
constexpr std::string_view kReplaySuffix = ".frostlyn-replay";

void printHelp(std::FILE* out) {
  std::fputs(kUsageLine, out);
  std::fputs("Frostlyn, an arcade shooter with a Norwegian user interface.\n"
             "\n"
             "Options:\n"
             "  --help     show this help and exit\n"
             "  --version  show the version and exit\n"
             "  --replay FILE  watch a recorded game (FILE alone does the same);\n"
             "                 Space pauses, the right arrow plays 4x as fast, Escape leaves\n"
             "  --verify FILE  play a recorded game through without a window and say\n"
             "                 whether it reaches what its file claims: exit status 0 when\n"
             "                 it does, 1 when not, 2 when FILE is no valid replay\n"
             "  --watch-best   fetch the score server's best verified game and watch it:\n"
             "                 exit status 1 when there is no server, no answer or no\n"
             "                 verified game, 2 when the server's reply is not valid\n"
             "\n"
             "Environment (an empty value counts as unset):\n"
             "  FROSTLYN_SCORE_FILE  the file that keeps the best scores, instead of\n"
             "                       $XDG_DATA_HOME/frostlyn/frostlyn_score.txt\n"
             "  XDG_DATA_HOME        the folder for the game's data (default ~/.local/share)\n",
             out);
  // The arguments follow the order of the %s and %u above them: host first, then the port, which
  // is unsigned as %u requires.
  std::fprintf(out,
               "  FROSTLYN_SCORE_HOST  the score server's host name or address\n"
               "                       (default %s)\n"
               "  FROSTLYN_SCORE_PORT  its port, 1 to 65535 (default %u)\n"
               "  FROSTLYN_API_KEY     the key the score server expects\n"
               "  FROSTLYN_CA_BUNDLE   a PEM file with an extra certificate authority to trust\n"
               "  FROSTLYN_OFFLINE     1: no network at all; nothing is asked of or sent to\n"
               "                       the score server\n",
               kScoreHost, kScorePort);
  if (kSeedSettingHonoured) {
    std::fputs("  FROSTLYN_SEED        testing aid of Debug builds: a fixed random seed,\n"
               "                       0 to 4294967295, so that runs repeat\n",
               out);
  }
}

// A lone argument that is a replay file, as a file manager passes it.
bool namesReplayFile(std::string_view argument) {
  // With an error code, a path that cannot be examined makes is_regular_file give false instead of
  // throwing.
  std::error_code error;
  // The suffix alone is enough, whether or not the file exists. Any other name must be an existing
  // file and must not begin with '-', so a file called --help cannot take the option's place.
  return argument.ends_with(kReplaySuffix) ||
         (!argument.empty() && argument.front() != '-' && std::filesystem::is_regular_file(argument, error));
}

// --watch-best, --replay FILE, --verify FILE or FILE alone; Play when the line is none of these.
CommandLine readReplayRequest(int argc, const char* const* argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--watch-best") {
    // After --watch-best nothing may follow; the first surplus argument, argv[2], is the one
    // complained about.
    return argc == 2 ? CommandLine{CommandLineRequest::WatchBest, {}, {}}
                     : CommandLine{CommandLineRequest::Invalid, argv[2], {}};
  }
  if (argc == 2 && namesReplayFile(argv[1])) {
    return {CommandLineRequest::Watch, {}, argv[1]};
  }
  // argc is tested first, so argv[1] is read only when there is one. The default value returned
  // here says Play, which sends readCommandLine on to help and version.
  if (argc < 2 || (std::string_view(argv[1]) != "--replay" && std::string_view(argv[1]) != "--verify")) {
    return {};
  }
  const auto request =
      std::string_view(argv[1]) == "--replay" ? CommandLineRequest::Watch : CommandLineRequest::Verify;
  if (argc != 3) {
    // "--verify" alone has argc 2 and blames the option itself. "--verify a b" has argc 4 and
    // blames argv[3], the "b".
    return {CommandLineRequest::Invalid, argc < 3 ? argv[1] : argv[3], {}};
  }
  return {request, {}, argv[2]};
}

} // namespace

CommandLine readCommandLine(int argc, const char* const* argv) {
  if (const CommandLine replay = readReplayRequest(argc, argv); replay.request != CommandLineRequest::Play) {
    return replay;
  }
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    CommandLineRequest asked = CommandLineRequest::Invalid;
    if (argument == "--help") {
      asked = CommandLineRequest::Help;
    } else if (argument == "--version") {
      asked = CommandLineRequest::Version;
    }
    // One unknown argument spoils the whole line, even after a good one: "--help x" gives Invalid
    // with "x".
    if (asked == CommandLineRequest::Invalid) {
      return {asked, argument, {}};
    }
    // The first request stays, so "--version --help" gives Version, but the loop goes on to check
    // the remaining arguments.
    if (line.request == CommandLineRequest::Play) {
      line.request = asked;
    }
  }
  return line;
}

// The two literals are joined when compiling, so FROSTLYN_VERSION must be a quoted string.
const char* versionLine() { return "frostlyn " FROSTLYN_VERSION; }

int answerCommandLine(const CommandLine& line, std::FILE* out, std::FILE* err) {
  switch (line.request) {
  case CommandLineRequest::Play:
  case CommandLineRequest::Watch:
  case CommandLineRequest::WatchBest:
  // Nothing is printed for these; the 0 says nothing about how a replay turns out.
  case CommandLineRequest::Verify: return 0;
  case CommandLineRequest::Help: printHelp(out); return 0;
  case CommandLineRequest::Version: std::fprintf(out, "%s\n", versionLine()); return 0;
  case CommandLineRequest::Invalid: break;
  }
  // A string_view need not end in a zero byte, so its length goes along as the precision, which
  // printf takes as an int.
  std::fprintf(err, "frostlyn: unknown argument '%.*s'\n", static_cast<int>(line.badArgument.size()),
               line.badArgument.data());
  std::fputs(kUsageLine, err);
  return 2;
}

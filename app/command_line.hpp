#pragma once

#include <cstdio>
#include <string_view>

// What the program's arguments ask for. Answered before anything opens the display.
enum class CommandLineRequest {
  Play,      // no arguments
  Help,      // --help
  Version,   // --version
  Watch,     // --replay FILE, or a replay file alone (as the desktop opens it)
  Verify,    // --verify FILE
  WatchBest, // --watch-best: the score table's best verified game
  Invalid,   // anything else
};

struct CommandLine {
  CommandLineRequest request = CommandLineRequest::Play;
  std::string_view badArgument; // the first argument not understood, when Invalid
  std::string_view file{};      // the replay to watch or verify
};

// --replay FILE and --verify FILE stand alone, and so does a lone argument that ends in
// .frostlyn-replay or names an existing file. Otherwise the first of --help and --version decides;
// any other argument makes the whole line invalid.
CommandLine readCommandLine(int argc, const char* const* argv);

// "frostlyn 1.0.0": the project's version, set once by the build.
const char* versionLine();

// Prints the answer to a request other than Play, Watch and Verify (help and version to `out`, an invalid
// line's complaint and usage line to `err`) and gives the exit status: 0, or 2 for an invalid line.
int answerCommandLine(const CommandLine& line, std::FILE* out, std::FILE* err);

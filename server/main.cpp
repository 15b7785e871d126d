// frostlyn-scored: the score server the game posts its scores to.

#include "server/admin.hpp"
#include "server/backup.hpp"
#include "server/options.hpp"
#include "server/serve.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // The database, its WAL and shared-memory files and backups are the server's alone: 0600 when
  // created, also when started by hand (the unit sets the same).
  ::umask(0077);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == kBackupCommand) {
    return runBackupCommand({args.begin() + 1, args.end()});
  }
  if (!args.empty() && args.front() == kAdminCommand) {
    return runAdminCommand({args.begin() + 1, args.end()});
  }
  std::string error;
  const std::optional<ServerOptions> options = parseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "frostlyn-scored: %s\n%s\n", error.c_str(), usageLine().c_str());
    return 2;
  }
  if (options->help) {
    std::printf("%s", helpText().c_str());
    return 0;
  }
  if (options->version) {
    std::printf("frostlyn-scored %s\n", FROSTLYN_VERSION);
    return 0;
  }
  return runServer(*options);
}

// Runs one operation of the score file in a process of its own, for tests that
// trace its system calls or measure its memory:
//   score_file_probe save FILE [--as-nobody]   saves a short list (root first becomes
//                                               nobody with --as-nobody); exits 0 when saved
//   score_file_probe read FILE game|stream     reads the file with the game's reader or
//                                               the stream reader; prints each entry as
//                                               "score name", then "grown KiB" and how
//                                               much the peak memory grew while reading

#include "scores/score_file.hpp"
#include "support/files.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s save FILE [--as-nobody] | read FILE game|stream\n", program);
  return 2;
}

bool becomeNobody() {
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
         ::setuid(nobody->pw_uid) == 0;
}

int save(const char* file, bool asNobody) {
  if (asNobody && ::geteuid() == 0 && !becomeNobody()) {
    std::perror("cannot become nobody");
    return 2;
  }
  const std::vector<ScoreEntry> list{{"Kari", 500}, {"Ola", 250}};
  return saveScores(list, file) ? 0 : 1;
}

int read(const char* file, std::string_view reader) {
  resetPeakMemory();
  const long before = peakMemoryKb();
  std::vector<ScoreEntry> list;
  if (reader == "game") {
    list = readScoreFile(file).list;
  } else {
    std::ifstream in(file, std::ios::binary);
    list = readScores(in);
  }
  const long grown = peakMemoryKb() - before;
  for (const ScoreEntry& entry : list) {
    std::printf("%d %s\n", entry.score, entry.name.c_str());
  }
  std::printf("grown KiB %ld\n", before > 0 ? grown : -1);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string_view operation = argc >= 3 ? argv[1] : "";
  if (operation == "save" && (argc == 3 || (argc == 4 && std::string_view(argv[3]) == "--as-nobody"))) {
    return save(argv[2], argc == 4);
  }
  if (operation == "read" && argc == 4 &&
      (std::string_view(argv[3]) == "game" || std::string_view(argv[3]) == "stream")) {
    return read(argv[2], argv[3]);
  }
  return usage(argv[0]);
}

// Loading the score file when something else stands in its place: 100 MB of random bytes, a FIFO,
// an endless device, a link to one. Prints the time and the growth of peak memory for each, measured
// in a child process of its own so that one case's memory does not hide the next one's.
#include "scores/score_file.hpp"
#include "tests/support/files.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void writeRandomFile(const fs::path& path, long bytes) {
  std::ofstream file(path, std::ios::binary);
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> block(1 << 16);
  for (long written = 0; written < bytes; written += static_cast<long>(block.size() * 8)) {
    for (std::uint64_t& word : block) {
      word = random();
    }
    file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

// Loads `path` in a child; prints its time and peak memory growth.
void measure(const char* name, const fs::path& path) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peakMemoryKb();
    const auto start = Clock::now();
    const LoadedScores loaded = readScoreFile(path);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%-36s %10.1f ms %8ld KiB more peak memory, %zu entries\n", name, ms, peakMemoryKb() - before,
                loaded.list.size());
    std::fflush(stdout);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
}

} // namespace

int main() {
  char pattern[] = "/tmp/frostlyn-bench-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  writeRandomFile(dir / "random", 100'000'000);
  mkfifo((dir / "fifo").c_str(), 0600);
  fs::create_symlink("/dev/zero", dir / "link-to-zero");
  const bool device = mknod((dir / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  measure("100 MB of random bytes", dir / "random");
  measure("a FIFO nobody writes to", dir / "fifo");
  measure("a link to /dev/zero", dir / "link-to-zero");
  if (device) {
    measure("a device node (/dev/zero's)", dir / "zero");
  }
  fs::remove_all(dir);
  return 0;
}

// Runs the game's probes and their floors in one session, interleaved, and prints
// one table: figure, value, floor, ratio, target, met. Started by bench/run under
// a virtual display; the other programs must lie beside it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. The children get this environment unchanged, the
// display setting included.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using Figures = std::map<std::string, double>;

// Odd round counts make the median one of the measured values instead of the mean of two.
constexpr int kStartupRounds = 11;
constexpr int kFrameRounds = 3;
constexpr int kWorkFrames = 600;
constexpr int kCpuFrames = 300;
constexpr double kScriptedSeconds = 120;
constexpr double kStallSeconds = 5;

// Both folders are set by main before the first measurement, since each launch relies on them.
fs::path programDir;
fs::path scratchDir; // the children's working directory: their score file lives there

// A monotonic clock does not jump when the system time is set. The start-up figure subtracts this
// reading from one printed by the child, so both must come from the same clock.
double nowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Reads pairs split by whitespace and stops at the first one without a number: "a 1 b x c 2"
// yields only a. A repeated key keeps its last value.
Figures parseFigures(const std::string& text) {
  Figures figures;
  std::istringstream lines(text);
  std::string key;
  double value = 0;
  while (lines >> key >> value) {
    figures[key] = value;
  }
  return figures;
}

// Starts a program of this folder in the scratch folder with its output into `out`.
bool spawnInScratch(const std::string& path, std::vector<std::string> args, int out, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard output does not inherit close-on-exec, so it stays open in the child
  // while the pipe's original descriptors close.
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  // By reference, because argv points into these strings: `args` must not change or go away before
  // posix_spawn returns.
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // The child inherits the working directory, so the parent moves there and back around the spawn.
  // The directory belongs to the whole process, which is fine only while no other thread depends
  // on it. `path` has to be absolute to survive the move.
  const fs::path previous = fs::current_path();
  fs::current_path(scratchDir);
  const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  fs::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, with 0 for success.
  return failed == 0;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Runs a program of this folder in the scratch folder; its "key value" lines, and
// "spawned_at_s", the moment just before it was started.
Figures run(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    return {};
  }
  pid_t pid = 0;
  const double spawnedAt = nowSeconds();
  const bool started = spawnInScratch((programDir / program).string(), args, out[1], pid);
  // The parent's write end must go before the read, or readAll would never see the end of the
  // output.
  close(out[1]);
  // Drained before waitpid: a child blocked on a full pipe could not exit, and the wait would not
  // end.
  const std::string text = readAll(out[0]);
  close(out[0]);
  int status = 0;
  // The order matters: `pid` means something only after a successful spawn, and the exit code only
  // after a normal exit.
  if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", program.c_str());
    return {};
  }
  Figures figures = parseFigures(text);
  figures["spawned_at_s"] = spawnedAt;
  return figures;
}

// Takes a copy because it sorts. {3, 1, 2} gives 2; {4, 1, 2, 3} gives 2.5; no values give 0.
double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Uses find because operator[] would insert the missing key and cannot be used on a const map.
double figure(const Figures& figures, const std::string& key) {
  const auto found = figures.find(key);
  return found == figures.end() ? 0 : found->second;
}

// The game's figures and the floor's, gathered in alternating order.
struct Pair {
  std::map<std::string, std::vector<double>> game, floor;
};

void collect(std::map<std::string, std::vector<double>>& into, const Figures& figures) {
  for (const auto& [key, value] : figures) {
    into[key].push_back(value);
  }
}

Pair runFramePair(const std::string& mode, int frames) {
  Pair pair;
  for (int round = 0; round < kFrameRounds; ++round) {
    // The order flips each round, game-floor, floor-game, game-floor, so that slow drift of the
    // machine does not always fall on the same side.
    const bool gameFirst = round % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      const bool game = (k == 0) == gameFirst;
      collect(game ? pair.game : pair.floor,
              run("frame_probe", {mode, game ? "game" : "floor", std::to_string(frames)}));
    }
  }
  return pair;
}

// Start-up times (first shown frame minus spawn) and peak memory of both programs. The game runs
// twice a round: as it starts, and with the HTTPS client set up at start-up (its figures under
// "eager_").
Pair runStartupPair() {
  Pair pair;
  for (int round = -2; round < kStartupRounds; ++round) { // two rounds to warm the caches
    for (int k = 0; k < 3; ++k) {
      // Rotates which program goes first; the + 2 keeps the sum from going negative. Round -2 runs
      // 0, 1, 2, round -1 runs 1, 2, 0 and round 0 runs 2, 0, 1.
      const int which = (k + round + 2) % 3; // 0 the game, 1 the game started eagerly, 2 the floor
      const bool game = which < 2;
      std::vector<std::string> args;
      if (game) {
        args.emplace_back("startup");
      }
      if (which == 1) {
        args.emplace_back("eager");
      }
      Figures figures = run(game ? "frame_probe" : "minimal_window", args);
      figures["startup_s"] = figure(figures, "shown_at_s") - figure(figures, "spawned_at_s");
      // Warm-up rounds run in full, but their figures are dropped.
      if (round < 0) {
        continue;
      }
      if (which == 1) {
        // The prefix keeps eager runs out of the plain game's medians, while both are compared
        // with the same floor.
        for (const auto& [key, value] : figures) {
          pair.game["eager_" + key].push_back(value);
        }
      } else {
        collect(game ? pair.game : pair.floor, figures);
      }
    }
  }
  return pair;
}

// The update benchmark's median time per call, in microseconds.
std::optional<double> updateMicros() {
  const fs::path path = programDir / "update_bench";
  const std::string command = path.string() +
                              " --benchmark_filter='^BM_Update$' --benchmark_repetitions=5"
                              " --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::optional<double> micros;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string row(line);
    // The name is quoted in the CSV, so this match skips the header and the other aggregates. The
    // real time is the third column.
    if (row.rfind("\"BM_Update_median\"", 0) == 0) {
      std::istringstream fields(row);
      std::string name, iterations, realTime;
      std::getline(fields, name, ',');
      std::getline(fields, iterations, ',');
      std::getline(fields, realTime, ',');
      micros = std::stod(realTime);
    }
  }
  pclose(pipe);
  return micros;
}

struct Row {
  std::string figure;
  double value = 0;
  std::optional<double> floor; // none: the target is absolute
  std::string unit;
  double target = 0; // a ratio, or an absolute bound in `unit`
};

// Fewer decimals as the value grows: 1.234 prints 1.23, 12.34 prints 12.3 and 123.4 prints 123.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
  return text;
}

void printTable(const std::vector<Row>& rows) {
  std::printf("| Figure | Value | Floor | Ratio | Target | Met |\n|---|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    const std::optional<double> ratio =
        row.floor ? std::optional<double>(row.value / *row.floor) : std::nullopt;
    // Compares the unrounded figures, so a ratio of 1.154 prints as 1.15 and still misses a target
    // of 1.15.
    const bool met = ratio ? *ratio <= row.target : row.value <= row.target;
    // The temporary strings behind these c_str() calls live until the whole printf statement ends.
    std::printf("| %s | %s %s | %s | %s | %s | %s |\n", row.figure.c_str(), number(row.value).c_str(),
                row.unit.c_str(), row.floor ? (number(*row.floor) + " " + row.unit).c_str() : "-",
                ratio ? number(*ratio).c_str() : "-",
                ratio ? ("<= " + number(row.target)).c_str()
                      : ("<= " + number(row.target) + " " + row.unit).c_str(),
                met ? "yes" : "no");
  }
}

// Every measurement, in the order that keeps the long ones last.
struct Measurements {
  Pair startup, work, cpu;
  std::optional<double> update;
  Figures scripted, stall;
};

Measurements measureAll() {
  Measurements m;
  // Progress goes to stderr, leaving stdout with nothing but the table.
  std::fprintf(stderr, "start-up...\n");
  m.startup = runStartupPair();
  std::fprintf(stderr, "frame work...\n");
  m.work = runFramePair("work", kWorkFrames);
  std::fprintf(stderr, "CPU at 60 fps...\n");
  m.cpu = runFramePair("cpu60", kCpuFrames);
  std::fprintf(stderr, "update...\n");
  m.update = updateMicros();
  std::fprintf(stderr, "two-minute game...\n");
  m.scripted = run("frame_probe", {"scripted", std::to_string(kScriptedSeconds)});
  std::fprintf(stderr, "submission to a silent server...\n");
  m.stall = run("frame_probe", {"stall", std::to_string(kStallSeconds)});
  return m;
}

double gameMedian(const Pair& pair, const char* key) {
  const auto found = pair.game.find(key);
  return found == pair.game.end() ? 0 : median(found->second);
}

double floorMedian(const Pair& pair, const char* key) {
  const auto found = pair.floor.find(key);
  return found == pair.floor.end() ? 0 : median(found->second);
}

} // namespace

int main() {
  // Resolves the running executable through Linux's /proc, so the sibling programs are found from
  // whatever folder the bench is started in.
  programDir = fs::canonical("/proc/self/exe").parent_path();
  // The process id keeps two benches running at once out of each other's scratch folder.
  scratchDir = fs::temp_directory_path() / ("frostlyn-bench-" + std::to_string(getpid()));
  fs::create_directories(scratchDir);
  const Measurements m = measureAll();
  fs::remove_all(scratchDir);
  // Units are converted here: microseconds / 1e3 and seconds * 1e3 give ms, KiB / 1024 gives MiB.
  // The two-minute game's peak memory is held against the floor's start-up peak, as that game has
  // no floor run of its own.
  printTable({
      {"Frame work, median", gameMedian(m.work, "median_us") / 1e3, floorMedian(m.work, "median_us") / 1e3,
       "ms", 0.5},
      {"Frame work, p99", gameMedian(m.work, "p99_us") / 1e3, floorMedian(m.work, "p99_us") / 1e3, "ms", 0.6},
      {"CPU per frame at 60 fps", gameMedian(m.cpu, "cpu_ms_per_frame"),
       floorMedian(m.cpu, "cpu_ms_per_frame"), "ms", 0.5},
      {"update() alone", m.update.value_or(0), std::nullopt, "us", 20},
      {"Start-up to first frame", gameMedian(m.startup, "startup_s") * 1e3,
       floorMedian(m.startup, "startup_s") * 1e3, "ms", 1.15},
      {"Start-up, HTTPS set up at start", gameMedian(m.startup, "eager_startup_s") * 1e3,
       floorMedian(m.startup, "startup_s") * 1e3, "ms", 1.15},
      {"Peak memory at first frame", gameMedian(m.startup, "peak_rss_kb") / 1024,
       floorMedian(m.startup, "peak_rss_kb") / 1024, "MiB", 1.15},
      {"Peak memory at first frame, HTTPS set up at start", gameMedian(m.startup, "eager_peak_rss_kb") / 1024,
       floorMedian(m.startup, "peak_rss_kb") / 1024, "MiB", 1.15},
      {"Peak memory, two-minute game", figure(m.scripted, "peak_rss_kb") / 1024,
       floorMedian(m.startup, "peak_rss_kb") / 1024, "MiB", 1.15},
      {"Longest frame, silent server", figure(m.stall, "max_frame_ms"), std::nullopt, "ms", 20},
  });
  return 0;
}

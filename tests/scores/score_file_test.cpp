#include "scores/score_file.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Row = std::pair<std::int32_t, std::string>;

std::vector<Row> rows(const std::vector<ScoreEntry>& list) {
  std::vector<Row> out;
  for (const ScoreEntry& entry : list) {
    out.emplace_back(entry.score, entry.name);
  }
  return out;
}

std::vector<ScoreEntry> entries(const std::vector<Row>& table) {
  std::vector<ScoreEntry> out;
  for (const auto& [score, name] : table) {
    out.push_back(ScoreEntry{name, score});
  }
  return out;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Every entry of the working directory with its bytes ("<dir>" for a directory).
std::map<std::string, std::string> snapshotDir() {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    out[entry.path().filename().string()] = entry.is_directory() ? "<dir>" : readFile(entry.path());
  }
  return out;
}

// What the score file in the working directory loads as.
std::vector<Row> fileRows() {
  std::ifstream file(kScoreFileName, std::ios::binary);
  return rows(readScores(file));
}

struct LoadCase {
  const char* name;
  std::optional<std::string> file; // nullopt: no file at all
  std::vector<Row> expected;
};

const LoadCase kLoadCases[] = {
    {"score space name", "250 Kari\n", {{250, "Kari"}}},
    {"two spaces keep one", "250  Kari\n", {{250, " Kari"}}},
    {"number alone gives empty name", "250\n", {{250, ""}}},
    {"negative score", "-5 x\n", {{-5, "x"}}},
    {"line starting with letters is skipped", "Kari 250\n300 Ola\n", {{300, "Ola"}}},
    {"out-of-range numbers are skipped",
     "2147483648 a\n-2147483649 b\n99999999999999999999 c\n2147483647 d\n-2147483648 e\n",
     {{2147483647, "d"}, {-2147483648, "e"}}},
    {"six lines keep the best five",
     "10 a\n60 b\n50 c\n40 d\n30 e\n20 f\n",
     {{60, "b"}, {50, "c"}, {40, "d"}, {30, "e"}, {20, "f"}}},
    {"equal scores keep file order", "5 a\n9 b\n5 c\n9 d\n", {{9, "b"}, {9, "d"}, {5, "a"}, {5, "c"}}},
    {"formatted-int edges",
     " \t+7 plus\n12abc\n- 5 spaced sign\n+-5 two signs\n\n 3\tTab",
     {{12, "abc"}, {7, "plus"}, {3, "\tTab"}}},
    {"CR LF line ends", "250 Kari\r\n100\r\n7 two\r\r\n", {{250, "Kari"}, {100, ""}, {7, "two\r"}}},
    {"bytes beyond ASCII", "90 \xC3\xA6sa \xE2\x82\xAC\n", {{90, "\xC3\xA6sa \xE2\x82\xAC"}}},
    {"empty file", "", {}},
    {"missing file", std::nullopt, {}},
};

TEST(ScoreFileLoad, FileContentsGiveList) {
  auto game = makeTestGame();
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.file) {
      writeFile(kScoreFileName, *c.file);
    }
    game->highScores = entries({{1, "from before"}});
    loadScores(*game);
    EXPECT_EQ(rows(game->highScores), c.expected);
  }
}

TEST(ScoreFileLoad, HugeFileLoadsBestFive) {
  ScratchDir dir;
  {
    std::ofstream file(kScoreFileName, std::ios::binary);
    // A 10 MB line that would rank first if it were read.
    file << "2000000000 " << std::string(10'000'000, 'x') << '\n';
    for (int i = 0; i < 200'000; ++i) {
      file << i % 1000 << " n" << i << '\n';
    }
  }
  EXPECT_EQ(fileRows(), (std::vector<Row>{
                            {999, "n999"}, {999, "n1999"}, {999, "n2999"}, {999, "n3999"}, {999, "n4999"}}));
}

TEST(ScoreFileLoad, LineLengthLimit) {
  const std::string longest(kMaxScoreLineBytes - 2, 'a');
  std::istringstream in("1 " + longest + "\n2 " + longest + "b\n");
  EXPECT_EQ(rows(readScores(in)), (std::vector<Row>{{1, longest}}));
}

struct AddCase {
  const char* name;
  std::vector<Row> before;
  Row added;
  std::vector<Row> after;
};

const AddCase kAddCases[] = {
    {"equal score goes behind the older",
     {{50, "A"}, {40, "B"}},
     {40, "C"},
     {{50, "A"}, {40, "B"}, {40, "C"}}},
    {"sixth place leaves the list unchanged",
     {{90, "a"}, {80, "b"}, {70, "c"}, {60, "d"}, {50, "e"}},
     {50, "f"},
     {{90, "a"}, {80, "b"}, {70, "c"}, {60, "d"}, {50, "e"}}},
    {"better score pushes out the fifth",
     {{90, "a"}, {80, "b"}, {70, "c"}, {60, "d"}, {50, "e"}},
     {75, "f"},
     {{90, "a"}, {80, "b"}, {75, "f"}, {70, "c"}, {60, "d"}}},
    {"empty list", {}, {-5, "Anonym"}, {{-5, "Anonym"}}},
};

TEST(ScoreFileAdd, RanksAndRewritesFile) {
  auto game = makeTestGame();
  for (const AddCase& c : kAddCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeFile(kScoreFileName, "1 stale\n");
    game->highScores = entries(c.before);
    addScore(*game, c.added.second, c.added.first);
    EXPECT_EQ(rows(game->highScores), c.after);
    std::string expected;
    for (const auto& [score, name] : c.after) {
      expected += std::to_string(score) + " " + name + "\n";
    }
    EXPECT_EQ(readFile(kScoreFileName), expected);
    EXPECT_EQ(snapshotDir().size(), 1u) << "no temporary file left behind";
  }
}

TEST(ScoreFileAdd, Utf8NameRoundTrips) {
  ScratchDir dir;
  const std::string name = "\xC3\xA6r\xC3\xB8 \xC3\xA5sa Kari\xC3\xB8"; // 17 bytes, as typed at most
  auto game = makeTestGame();
  addScore(*game, name, 120);
  EXPECT_EQ(fileRows(), (std::vector<Row>{{120, name}}));
}

TEST(ScoreFileAdd, NameWithLineFeedLoadsAsItsFirstLine) {
  ScratchDir dir;
  auto game = makeTestGame();
  addScore(*game, "a\nb", 5);
  EXPECT_EQ(readFile(kScoreFileName), "5 a\nb\n");
  EXPECT_EQ(fileRows(), (std::vector<Row>{{5, "a"}}));
}

// Caps the size of any file this process writes, as a full disk would, until destroyed.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN); // the write fails instead of killing the process
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit saved_{};
  sighandler_t previousHandler_ = SIG_DFL;
};

TEST(ScoreFileAdd, FailedWriteKeepsOldFileAndUpdatesList) {
  ScratchDir dir;
  writeFile(kScoreFileName, "80 old\n");
  auto game = makeTestGame();
  game->highScores = entries({{80, "old"}});
  {
    const FileSizeLimit fullDisk(8);
    addScore(*game, "new player", 90);
  }
  EXPECT_EQ(rows(game->highScores), (std::vector<Row>{{90, "new player"}, {80, "old"}}));
  EXPECT_EQ(snapshotDir(), (std::map<std::string, std::string>{{kScoreFileName, "80 old\n"}}));
}

TEST(ScoreFileSave, FailuresLeaveDirectoryAsItWas) {
  const std::vector<ScoreEntry> list = entries({{60, "a"}, {50, "b"}});
  struct Case {
    const char* name;
    fs::path target;
    void (*prepare)();
  };
  const Case cases[] = {
      {"directory does not exist", "missing/frostlyn_score.txt", [] {}},
      {"target is a directory", kScoreFileName, [] { fs::create_directory(kScoreFileName); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeFile("other.txt", "kept");
    c.prepare();
    const auto before = snapshotDir();
    EXPECT_FALSE(saveScores(list, c.target));
    EXPECT_EQ(snapshotDir(), before);
  }
}

// Saves the two lists in turn until killed, writing one byte to `progress` after each save.
[[noreturn]] void saveForever(const std::vector<ScoreEntry>& first, const std::vector<ScoreEntry>& second,
                              int progress) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (unsigned i = 0;; ++i) {
    saveScores(i % 2 == 0 ? first : second, kScoreFileName);
    [[maybe_unused]] const ssize_t ignored = write(progress, "s", 1);
  }
}

TEST(ScoreFileSave, KilledMidSaveLeavesOldOrNewList) {
  ScratchDir dir;
  const std::vector<Row> a = {{900, "long name one"}, {800, "\xC3\xA6"}, {700, "c"}, {600, "d"}, {500, "e"}};
  const std::vector<Row> b = {{-3, "b"}};
  ASSERT_TRUE(saveScores(entries(a), kScoreFileName));
  std::mt19937 rng(2024);
  int sawA = 0;
  int sawB = 0;
  for (int kill = 0; kill < 200; ++kill) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    fcntl(progress[1], F_SETFL, O_NONBLOCK); // a full pipe must not stop the saving
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      saveForever(entries(b), entries(a), progress[1]);
    }
    close(progress[1]);
    // Let a few saves complete, then kill at a random moment inside the next ones.
    char byte = 0;
    for (unsigned done = 0, wanted = rng() % 3; done < wanted && read(progress[0], &byte, 1) == 1; ++done) {
    }
    usleep(rng() % 3000);
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saving child died by itself";
    const std::vector<Row> loaded = fileRows();
    ASSERT_TRUE(loaded == a || loaded == b)
        << "after kill " << kill << " the file held " << readFile(kScoreFileName);
    (loaded == a ? sawA : sawB) += 1;
  }
  // Both lists turning up shows the kills landed while the child was saving.
  EXPECT_GT(sawA, 0);
  EXPECT_GT(sawB, 0);
}

} // namespace

#include "scores/score_file.hpp"

#include "fuzz/fuzz_inputs.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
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
  auto game = std::make_unique<LocalScores>();
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.file) {
      writeFile(kScoreFileName, *c.file);
      keepFuzzSeed("score_file", *c.file);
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
  // The last line fits, but saved with a blank after its score it would not, and would be lost then.
  const std::string text = "1 " + longest + "\n2 " + longest + "b\n3" + longest + "c\n";
  keepFuzzSeed("score_file", text);
  std::istringstream in(text);
  const std::vector<ScoreEntry> list = readScores(in);
  EXPECT_EQ(rows(list), (std::vector<Row>{{1, longest}}));
  std::istringstream saved(formatScores(list));
  EXPECT_EQ(rows(readScores(saved)), rows(list));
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
  auto game = std::make_unique<LocalScores>();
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
  auto game = std::make_unique<LocalScores>();
  addScore(*game, name, 120);
  EXPECT_EQ(fileRows(), (std::vector<Row>{{120, name}}));
}

// Found by fuzzing: a name that came out of the file ending in a CR lost it at the next save.
TEST(ScoreFileSave, WhatTheReaderGivesReadsBackTheSameAfterASave) {
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"name ending in a CR, from a Windows line", "7 two\r\r\n"},
      {"name of one CR", "7 \r\r\n"},
      {"CRs inside and at the end", "7 a\rb\r\r\r\n8 \xC3\xA6\r\n"},
      {"leading blanks", "5   x\n6 \ty\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    keepFuzzSeed("score_file", c.file);
    std::istringstream in(c.file);
    const std::vector<Row> loaded = rows(readScores(in));
    ASSERT_TRUE(saveScores(entries(loaded), kScoreFileName));
    EXPECT_EQ(fileRows(), loaded);
  }
}

TEST(ScoreFileAdd, NameWithLineFeedLoadsAsItsFirstLine) {
  ScratchDir dir;
  auto game = std::make_unique<LocalScores>();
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
  auto game = std::make_unique<LocalScores>();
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

// Saves and loads that must leave things alone, run as an unprivileged user where permissions matter
// (root, whom permission bits do not stop, becomes nobody for them). Files of another user and
// devices can only be made by root: run by an ordinary user, those cases are left out and the test
// ends skipped, naming them.

struct User {
  uid_t uid = 0;
  gid_t gid = 0;
};

bool isRoot() { return geteuid() == 0; }

User nobody() {
  const passwd* entry = getpwnam("nobody");
  return entry != nullptr ? User{entry->pw_uid, entry->pw_gid} : User{65534, 65534};
}

// The unprivileged user who plays: nobody when the tests run as root, else whoever runs them.
User player() { return isRoot() ? nobody() : User{getuid(), getgid()}; }

// Another user than the player: root.
const User kRoot{};

// Collects the cases that need root; skip(name) is true when the tests run without it. A test with
// cases left out ends skipped, naming them (a failure seen before still fails it).
struct RootOnlyCases {
  std::string skipped;
  bool skip(const char* name, bool needsRoot) {
    if (!needsRoot || isRoot()) {
      return false;
    }
    skipped += std::string(skipped.empty() ? "" : ", ") + name;
    return true;
  }
  bool leftOut() const { return !skipped.empty(); }
  std::string reason() const { return "needs root, not run: " + skipped; }
};

// Runs `task` in a child process, as the player when `asPlayer`; its exit code, or -1 when it has
// not ended within `seconds` (a load blocked on a FIFO, say).
int runInChild(bool asPlayer, const std::function<int()>& task, int seconds = 10) {
  const User user = nobody();
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (asPlayer && isRoot() &&
        (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) {
      _exit(99);
    }
    _exit(task());
  }
  for (int tick = 0; tick < seconds * 100; ++tick) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    usleep(10'000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// Every entry of the working directory: its type, permissions, owner and bytes or link target,
// looked at without following a link or opening a FIFO.
std::map<std::string, std::string> describeDir() {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + " ";
    if (S_ISLNK(info.st_mode)) {
      what += "-> " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      what += readFile(entry.path());
    }
    out[entry.path().filename().string()] = what;
  }
  return out;
}

// A file with `bytes`, its permissions and owner.
void makeFile(const fs::path& path, const std::string& bytes, mode_t mode, User owner) {
  writeFile(path, bytes);
  ASSERT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// A scratch directory that nobody may write in.
void openToEveryone(const ScratchDir& dir) { fs::permissions(dir.path(), fs::perms::all); }

const std::vector<ScoreEntry> kNewList = entries({{90, "new"}});

struct LeaveAloneCase {
  const char* name;
  bool asPlayer;
  bool needsRoot;
  void (*prepare)();
};

// Whatever the save may not write or replace stays exactly as it was, and no temporary file is left.
TEST(ScoreFileSave, LeavesAloneWhatItMayNotWrite) {
  const LeaveAloneCase cases[] = {
      {"read-only file", true, false, [] { makeFile(kScoreFileName, "80 old\n", 0444, player()); }},
      {"another user's file", true, true, [] { makeFile(kScoreFileName, "80 old\n", 0644, kRoot); }},
      {"link to another file", false, false,
       [] {
         writeFile("precious.txt", "not a score file\n");
         fs::create_symlink("precious.txt", kScoreFileName);
       }},
      {"link to nowhere", false, false, [] { fs::create_symlink("missing.txt", kScoreFileName); }},
      {"FIFO", false, false, [] { ASSERT_EQ(mkfifo(kScoreFileName, 0666), 0); }},
  };
  RootOnlyCases rootOnly;
  for (const LeaveAloneCase& c : cases) {
    if (rootOnly.skip(c.name, c.needsRoot)) {
      continue;
    }
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    openToEveryone(dir);
    c.prepare();
    const auto before = describeDir();
    EXPECT_EQ(runInChild(c.asPlayer, [] { return saveScores(kNewList, kScoreFileName) ? 1 : 0; }), 0);
    EXPECT_EQ(describeDir(), before);
  }
  if (rootOnly.leftOut()) {
    GTEST_SKIP() << rootOnly.reason();
  }
}

// A failed save says why through errno, for the message the game shows.
TEST(ScoreFileSave, AFailureLeavesItsReasonInErrno) {
  const struct {
    const char* name;
    void (*prepare)();
    int error;
  } cases[] = {
      {"read-only file", [] { makeFile(kScoreFileName, "80 old\n", 0444, player()); }, EACCES},
      {"directory", [] { fs::create_directory(kScoreFileName); }, EISDIR},
      {"link", [] { fs::create_symlink("elsewhere.txt", kScoreFileName); }, ELOOP},
      {"FIFO", [] { ASSERT_EQ(mkfifo(kScoreFileName, 0666), 0); }, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    openToEveryone(dir);
    c.prepare();
    EXPECT_EQ(runInChild(true,
                         [] {
                           errno = 0;
                           return saveScores(kNewList, kScoreFileName) ? -1 : errno;
                         }),
              c.error);
  }
  ScratchDir dir;
  EXPECT_FALSE(saveScores(kNewList, "missing/frostlyn_score.txt"));
  EXPECT_EQ(errno, ENOENT);
}

struct InPlaceCase {
  const char* name;
  bool needsRoot;
  void (*prepare)(const ScratchDir& dir);
};

// Where no temporary file can be made, or it could not take the old file's owner, a file that the
// player may write is written in place: same file, same owner and permissions, the new list.
TEST(ScoreFileSave, WritesInPlaceWhereItCannotReplace) {
  const InPlaceCase cases[] = {
      {"read-only directory", false,
       [](const ScratchDir& dir) {
         makeFile(kScoreFileName, "80 old\n", 0644, player());
         fs::permissions(dir.path(), fs::perms(0555));
       }},
      {"another user's writable file", true,
       [](const ScratchDir& dir) {
         openToEveryone(dir);
         makeFile(kScoreFileName, "80 old and a longer line than the new list\n", 0666, kRoot);
       }},
  };
  RootOnlyCases rootOnly;
  for (const InPlaceCase& c : cases) {
    if (rootOnly.skip(c.name, c.needsRoot)) {
      continue;
    }
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.prepare(dir);
    struct stat before {};
    ASSERT_EQ(stat(kScoreFileName, &before), 0);
    EXPECT_EQ(runInChild(true, [] { return saveScores(kNewList, kScoreFileName) ? 0 : 1; }), 0);
    openToEveryone(dir); // so that it can be removed
    struct stat after {};
    ASSERT_EQ(stat(kScoreFileName, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(readFile(kScoreFileName), "90 new\n");
    EXPECT_EQ(snapshotDir().size(), 1u) << "no temporary file left behind";
  }
  if (rootOnly.leftOut()) {
    GTEST_SKIP() << rootOnly.reason();
  }
}

// The replacement, made with owner-only permissions, takes the old file's.
TEST(ScoreFileSave, TheReplacementKeepsPermissions) {
  for (const mode_t mode : {0640u, 0664u, 0604u}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    makeFile(kScoreFileName, "80 old\n", mode, User{getuid(), getgid()});
    ASSERT_TRUE(saveScores(kNewList, kScoreFileName));
    struct stat after {};
    ASSERT_EQ(stat(kScoreFileName, &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(readFile(kScoreFileName), "90 new\n");
  }
}

// Run by root (a game started with sudo), the replacement still belongs to the file's owner.
TEST(ScoreFileSave, TheReplacementKeepsOwnerGroupAndPermissions) {
  if (!isRoot()) {
    GTEST_SKIP() << "needs root to give the file to another user";
  }
  ScratchDir dir;
  makeFile(kScoreFileName, "80 old\n", 0640, nobody());
  ASSERT_TRUE(saveScores(kNewList, kScoreFileName));
  struct stat after {};
  ASSERT_EQ(stat(kScoreFileName, &after), 0);
  EXPECT_EQ(after.st_uid, nobody().uid);
  EXPECT_EQ(after.st_gid, nobody().gid);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(kScoreFileName), "90 new\n");
}

// Names the temporary file's suffixes for one test: "planted" for the first `plantedTries` tries,
// then "free1", "free2" and so on; the random suffixes come back when this ends.
class SuffixesNamedByTest {
public:
  explicit SuffixesNamedByTest(int plantedTries) {
    plantedTries_ = plantedTries;
    calls_ = 0;
    setTemporarySuffixSource(next);
  }
  ~SuffixesNamedByTest() { setTemporarySuffixSource(nullptr); }
  SuffixesNamedByTest(const SuffixesNamedByTest&) = delete;
  SuffixesNamedByTest& operator=(const SuffixesNamedByTest&) = delete;
  static int calls() { return calls_; }

private:
  static std::string next() {
    ++calls_;
    return calls_ <= plantedTries_ ? "planted" : "free" + std::to_string(calls_ - plantedTries_);
  }
  static inline int plantedTries_ = 0;
  static inline int calls_ = 0;
};

const std::string kPlantedName = std::string(kScoreFileName) + ".planted.tmp";

struct PlantedCase {
  const char* name;
  void (*plant)(); // "precious.txt" holds "not a score file\n" beforehand
};

const PlantedCase kPlantedCases[] = {
    {"link to a file", [] { fs::create_symlink("precious.txt", kPlantedName); }},
    {"link to nowhere", [] { fs::create_symlink("made-through-the-link.txt", kPlantedName); }},
    {"hard link to a file", [] { fs::create_hard_link("precious.txt", kPlantedName); }},
};

// Whatever stands at the very name the save tries first is left as it is: the save moves on to the
// next name, and writes nothing through a link.
TEST(ScoreFileSave, NothingPlantedAtTheTemporaryNameIsWrittenThrough) {
  for (const bool fileExists : {false, true}) {
    for (const PlantedCase& c : kPlantedCases) {
      SCOPED_TRACE(std::string(c.name) + (fileExists ? ", replacing a file" : ", a first save"));
      ScratchDir dir;
      writeFile("precious.txt", "not a score file\n");
      if (fileExists) {
        writeFile(kScoreFileName, "80 old\n");
      }
      c.plant();
      const auto planted = describeDir();
      const SuffixesNamedByTest suffixes(1);
      ASSERT_TRUE(saveScores(kNewList, kScoreFileName));
      EXPECT_EQ(SuffixesNamedByTest::calls(), 2) << "the planted name was not the one tried first";
      auto expected = planted;
      expected[kScoreFileName] = describeDir().at(kScoreFileName);
      EXPECT_EQ(describeDir(), expected) << "something besides the score file changed";
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kScoreFileName)));
      EXPECT_EQ(readFile(kScoreFileName), "90 new\n");
    }
  }
}

// With every name taken the save gives up, and leaves everything as it was.
TEST(ScoreFileSave, WhenEveryTemporaryNameIsTakenNothingChanges) {
  ScratchDir dir;
  writeFile("precious.txt", "not a score file\n");
  writeFile(kScoreFileName, "80 old\n");
  fs::create_symlink("precious.txt", kPlantedName);
  const auto before = describeDir();
  const SuffixesNamedByTest suffixes(kTemporaryNameTries);
  errno = 0;
  EXPECT_FALSE(saveScores(kNewList, kScoreFileName));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(SuffixesNamedByTest::calls(), kTemporaryNameTries);
  EXPECT_EQ(describeDir(), before);
}

// Nobody can foresee the name: sixteen hex digits that differ from save to save.
TEST(ScoreFileSave, TemporarySuffixesAreRandomHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string suffix = randomTemporarySuffix();
    ASSERT_EQ(suffix.size(), 16u) << suffix;
    ASSERT_EQ(suffix.find_first_not_of("0123456789abcdef"), std::string::npos) << suffix;
    seen.insert(suffix);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

struct UnreadableCase {
  const char* name;
  mode_t mode;
};

// A score file that exists but cannot be read at start keeps its entries: the game's list starts
// empty and grows, and the file is never replaced.
TEST(ScoreFileAdd, AFileThatCouldNotBeReadIsNeverReplaced) {
  const UnreadableCase cases[] = {{"no permissions at all", 0000}, {"write-only", 0200}};
  auto game = std::make_unique<LocalScores>();
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    openToEveryone(dir);
    makeFile(kScoreFileName, "500 Kari\n400 Ola\n", c.mode, player());
    const auto before = describeDir();
    LocalScores& g = *game;
    EXPECT_EQ(runInChild(true,
                         [&g] {
                           loadScores(g);
                           addScore(g, "new", 90);
                           return rows(g.highScores) == std::vector<Row>{{90, "new"}} ? 0 : 1;
                         }),
              0);
    EXPECT_EQ(describeDir(), before);
  }
}

// An earlier version's file that cannot be read is only left behind: the list still goes to the new place.
TEST(ScoreFileAdd, AnUnreadableLegacyFileDoesNotStopSavesToTheNewPlace) {
  auto game = std::make_unique<LocalScores>();
  ScratchDir dir;
  openToEveryone(dir);
  makeFile(kScoreFileName, "500 Kari\n", 0000, player());
  game->scoreStorage.file = dir.path() / "data" / "frostlyn_score.txt";
  game->scoreStorage.legacyFile = kScoreFileName;
  const auto before = describeDir();
  LocalScores& g = *game;
  EXPECT_EQ(runInChild(true,
                       [&g] {
                         loadScores(g);
                         addScore(g, "new", 90);
                         return g.scoreStorage.keepFile ? 1 : 0;
                       }),
            0);
  std::ifstream saved(dir.path() / "data" / "frostlyn_score.txt", std::ios::binary);
  std::string line;
  std::getline(saved, line);
  EXPECT_EQ(line, "90 new");
  EXPECT_EQ(describeDir().at(kScoreFileName), before.at(kScoreFileName));
}

struct NotAFileCase {
  const char* name;
  bool needsRoot;
  void (*prepare)();
};

// What is not a regular file counts as no file: it loads as an empty list at once, without reading a
// device to its end, waiting on a FIFO or following a link.
TEST(ScoreFileLoad, WhatIsNotARegularFileLoadsAsNoneAtOnce) {
  const NotAFileCase cases[] = {
      {"FIFO", false, [] { ASSERT_EQ(mkfifo(kScoreFileName, 0666), 0); }},
      {"link to an endless device", false, [] { fs::create_symlink("/dev/zero", kScoreFileName); }},
      {"link to a FIFO", false,
       [] {
         ASSERT_EQ(mkfifo("fifo", 0666), 0);
         fs::create_symlink("fifo", kScoreFileName);
       }},
      {"link to a score file", false,
       [] {
         writeFile("elsewhere.txt", "500 Kari\n");
         fs::create_symlink("elsewhere.txt", kScoreFileName);
       }},
      {"directory", false, [] { fs::create_directory(kScoreFileName); }},
      {"an endless device itself", true,
       [] { ASSERT_EQ(mknod(kScoreFileName, S_IFCHR | 0666, makedev(1, 5)), 0); }},
  };
  auto game = std::make_unique<LocalScores>();
  RootOnlyCases rootOnly;
  for (const NotAFileCase& c : cases) {
    if (rootOnly.skip(c.name, c.needsRoot)) {
      continue;
    }
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.prepare();
    LocalScores& g = *game;
    g.highScores = entries({{1, "from before"}});
    EXPECT_EQ(runInChild(false,
                         [&g] {
                           loadScores(g);
                           return g.highScores.empty() ? 0 : 1;
                         }),
              0);
    EXPECT_EQ(readScoreFile(kScoreFileName).found, ScoreFileFound::NotAFile);
  }
  if (rootOnly.leftOut()) {
    GTEST_SKIP() << rootOnly.reason();
  }
}

// 100 MB of random bytes where the score file should be: read through to its end in bounded memory,
// whatever its lines hold. The bound is generous (the sanitizers keep freed memory a while); the
// wait only guards against a hang; bench/score_file_bench measures the real figures.
TEST(ScoreFileLoad, AHundredMegabytesOfRandomBytesLoadToTheEndInBoundedMemory) {
  ScratchDir dir;
  {
    std::ofstream file(kScoreFileName, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1 << 16);
    for (int written = 0; written < 100 * 1000 * 1000; written += static_cast<int>(block.size() * 8)) {
      std::generate(block.begin(), block.end(), random);
      file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  auto game = std::make_unique<LocalScores>();
  LocalScores& g = *game;
  EXPECT_EQ(runInChild(
                false,
                [&g] {
                  resetPeakMemory();
                  const long before = peakMemoryKb();
                  loadScores(g);
                  const long grown = peakMemoryKb() - before;
                  const bool ranked = g.highScores.size() == kMaxHighScores &&
                                      std::is_sorted(g.highScores.begin(), g.highScores.end(),
                                                     [](const ScoreEntry& a, const ScoreEntry& b) {
                                                       return a.score > b.score;
                                                     });
                  return ranked && before > 0 && grown < 64 * 1024 ? 0 : 1;
                },
                120),
            0);
}

// A file that would take a careless reader a hundred megabytes: one line far past the limit
// (mostly a hole of zero bytes, which costs no disk), or a million short lines.
struct HugeFileCase {
  const char* name;
  void (*make)();
  std::string expected; // what the probe prints of the list
};

constexpr off_t kHugeLineBytes = off_t{128} << 20;
constexpr int kShortLines = 1'000'000;

const HugeFileCase kHugeFiles[] = {
    {"one line of 128 MiB",
     [] {
       const int fd = ::open(kScoreFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
       const std::string head = "2000000000 would rank first ";
       const std::string tail = "\n999 kept\n";
       ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
       ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kHugeLineBytes), static_cast<ssize_t>(tail.size()));
       ::close(fd);
     },
     "999 kept\n"},
    {"a million short lines",
     [] {
       std::ofstream file(kScoreFileName, std::ios::binary);
       for (int i = 0; i < kShortLines; ++i) {
         file << i % 7 << " n" << i << '\n';
       }
     },
     "6 n6\n6 n13\n6 n20\n6 n27\n6 n34\n"},
};

// What the probe prints: the entries, then how much the peak memory grew while reading. In a
// process of its own, so that nothing done before counts, and without the address sanitizer's
// quarantine, which would keep every freed block and count it.
std::pair<std::string, long> readWithProbe(const char* reader) {
  const std::string command = std::string("ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0 ") +
                              FROSTLYN_SCORE_FILE_PROBE " read " + kScoreFileName + " " + reader;
  FILE* probe = ::popen(command.c_str(), "r");
  std::string printed;
  char buffer[256];
  for (std::size_t n; probe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, probe)) > 0;) {
    printed.append(buffer, n);
  }
  const int status = probe != nullptr ? ::pclose(probe) : -1;
  const std::size_t last = printed.rfind("grown KiB ");
  if (status != 0 || last == std::string::npos) {
    return {printed, -1};
  }
  return {printed.substr(0, last), std::stol(printed.substr(last + 10))};
}

// Both readers hold one line of at most the limit and six entries at a time, however big the file:
// their peak memory grows by far less than the line or the entries would take.
TEST(ScoreFileLoad, AHugeLineOrAMillionLinesAreNeverHeldWhole) {
  constexpr long kBoundKb = 16 * 1024; // an eighth of the huge line
  for (const HugeFileCase& c : kHugeFiles) {
    ScratchDir dir;
    c.make();
    for (const char* reader : {"game", "stream"}) {
      SCOPED_TRACE(std::string(c.name) + ", the " + reader + " reader");
      const auto [entries, grownKb] = readWithProbe(reader);
      EXPECT_EQ(entries, c.expected);
      EXPECT_GE(grownKb, 0) << "the probe could not measure";
      EXPECT_LT(grownKb, kBoundKb);
      std::printf("%s, the %s reader: peak memory grew by %ld KiB\n", c.name, reader, grownKb);
    }
  }
}

// The reader tells a missing file from an unreadable one, which a save must then leave alone.
TEST(ScoreFileLoad, TellsAMissingFileFromAnUnreadableOne) {
  ScratchDir dir;
  openToEveryone(dir);
  EXPECT_EQ(readScoreFile(kScoreFileName).found, ScoreFileFound::Missing);
  makeFile(kScoreFileName, "500 Kari\n", 0000, player());
  EXPECT_EQ(runInChild(true, [] { return static_cast<int>(readScoreFile(kScoreFileName).found); }),
            static_cast<int>(ScoreFileFound::Unreadable));
  if (!isRoot()) {
    GTEST_SKIP() << "needs root to read a file without permissions";
  }
  const LoadedScores loaded = readScoreFile(kScoreFileName); // root may read it
  EXPECT_EQ(loaded.found, ScoreFileFound::Read);
  EXPECT_EQ(rows(loaded.list), (std::vector<Row>{{500, "Kari"}}));
}

} // namespace

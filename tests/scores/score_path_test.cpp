/*
 * Checks where the score list is kept, how it gets there and what the player is told when it
 * cannot be saved. One table feeds made-up environments through lookupIn to findScoreStorage; the
 * other tests mostly fill in a ScoreStorage by hand and pass it to the functions that read, make
 * folders or save. Relative paths work because ScratchDir makes a fresh folder the working
 * directory, so it has to exist before the first file is written. Saves that must fail for lack of
 * rights run through runAsPlayer in a forked child that gives up root first, since root would pass
 * the permission checks.
 */
#include "scores/score_path.hpp"

#include "scores/score_file.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

// The returned function refers to `env` and hands out pointers into its strings, so the map must
// outlive every use of both. A temporary map will do only where the lookup is used up within the
// same expression. A null pointer stands for an unset variable; one set to "" gives an empty
// string instead.
EnvLookup lookupIn(const Env& env) {
  return [&env](const char* name) -> const char* {
    const auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  };
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so a folder gives
// 0700 rather than 040700. A path that cannot be examined gives 0, which equals none of the folder
// modes expected in these tests.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Highest score first, so a successful save is expected to read "500 Kari\n250 Ola\n": score,
// blank, name, one entry a line.
const std::vector<ScoreEntry> kList{{"Kari", 500}, {"Ola", 250}};

TEST(ScoreStorageTest, EnvironmentNamesThePlace) {
  // The order of choice is the named file, an absolute XDG_DATA_HOME, an absolute HOME, then the
  // working directory; an empty value passes the choice on to the next. The legacy path is empty
  // when the player named the file, and also in the last resort, where the chosen file already has
  // the legacy name.
  const struct {
    const char* name;
    Env env;
    fs::path file;
    fs::path legacyFile;
    bool inWorkingDirectory;
  } cases[] = {
      {"data folder",
       {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/kari"}},
       "/data/frostlyn/frostlyn_score.txt",
       "frostlyn_score.txt",
       false},
      {"data folder with a trailing slash",
       {{"XDG_DATA_HOME", "/data/"}},
       "/data/frostlyn/frostlyn_score.txt",
       "frostlyn_score.txt",
       false},
      {"no data folder: the home folder's",
       {{"HOME", "/home/kari"}},
       "/home/kari/.local/share/frostlyn/frostlyn_score.txt",
       "frostlyn_score.txt",
       false},
      {"empty data folder counts as unset",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/kari"}},
       "/home/kari/.local/share/frostlyn/frostlyn_score.txt",
       "frostlyn_score.txt",
       false},
      {"relative data folder is ignored",
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/kari"}},
       "/home/kari/.local/share/frostlyn/frostlyn_score.txt",
       "frostlyn_score.txt",
       false},
      {"home at the root",
       {{"HOME", "/"}},
       "/.local/share/frostlyn/frostlyn_score.txt",
       "frostlyn_score.txt",
       false},
      {"named file wins over everything",
       {{"FROSTLYN_SCORE_FILE", "/tmp/s.txt"}, {"XDG_DATA_HOME", "/data"}, {"HOME", "/home/kari"}},
       "/tmp/s.txt",
       "",
       false},
      {"named file may be relative", {{"FROSTLYN_SCORE_FILE", "s.txt"}}, "s.txt", "", false},
      {"empty named file counts as unset",
       {{"FROSTLYN_SCORE_FILE", ""}, {"HOME", "/home/kari"}},
       "/home/kari/.local/share/frostlyn/frostlyn_score.txt",
       "frostlyn_score.txt",
       false},
      {"nothing set: the working directory", {}, "frostlyn_score.txt", "", true},
      {"empty home", {{"HOME", ""}}, "frostlyn_score.txt", "", true},
      {"relative home", {{"HOME", "kari"}, {"XDG_DATA_HOME", "data"}}, "frostlyn_score.txt", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScoreStorage storage = findScoreStorage(lookupIn(c.env));
    EXPECT_EQ(storage.file, c.file);
    EXPECT_EQ(storage.legacyFile, c.legacyFile);
    EXPECT_EQ(storage.inWorkingDirectory, c.inWorkingDirectory);
    // Finding the place reports nothing, so both flags have to start out clear whichever case
    // chose the file.
    EXPECT_FALSE(storage.failureReported);
    EXPECT_FALSE(storage.placeReported);
  }
}

// Both paths are relative: the new file lies two folders deep, neither of them made yet, and the
// legacy file lies directly in the working directory.
ScoreStorage dataFolderStorage() {
  ScoreStorage storage;
  storage.file = "data/frostlyn/frostlyn_score.txt";
  storage.legacyFile = kScoreFileName;
  return storage;
}

TEST(ScoreStorageTest, LegacyFileIsReadOnlyWhileTheNewFileIsMissing) {
  // Anything at the new path, even an empty file or a folder, keeps the legacy file from being
  // read. Otherwise a list that was emptied on purpose would come back with its old scores.
  const struct {
    const char* name;
    void (*prepare)(); // the legacy file holds "300 Gammel" beforehand
    bool withLegacy;
    fs::path expected;
  } cases[] = {
      {"new file missing", [] {}, true, kScoreFileName},
      {"new file exists",
       [] {
         fs::create_directories("data/frostlyn");
         writeFile("data/frostlyn/frostlyn_score.txt", "1 x\n");
       },
       true, "data/frostlyn/frostlyn_score.txt"},
      {"new file exists but is empty",
       [] {
         fs::create_directories("data/frostlyn");
         writeFile("data/frostlyn/frostlyn_score.txt", "");
       },
       true, "data/frostlyn/frostlyn_score.txt"},
      {"something else is in the new file's place",
       [] { fs::create_directories("data/frostlyn/frostlyn_score.txt"); }, true,
       "data/frostlyn/frostlyn_score.txt"},
      {"no legacy file applies", [] {}, false, "data/frostlyn/frostlyn_score.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // The legacy file is there in every case, so where no legacy file applies it is the cleared
    // path that rules it out, not a missing file.
    writeFile(kScoreFileName, "300 Gammel\n");
    c.prepare();
    ScoreStorage storage = dataFolderStorage();
    if (!c.withLegacy) {
      storage.legacyFile.clear();
    }
    EXPECT_EQ(scoreFileToRead(storage), c.expected);
  }
}

// An earlier version's list comes along into the data folder at the first save, and stays where it was.
TEST(ScoreStorageTest, LegacyListMovesIntoTheDataFolderAtTheFirstSave) {
  ScratchDir dir;
  // With this mask a plain mkdir would give 0755, so finding 0700 below shows that the code itself
  // asks for the narrower mode. The mask belongs to the whole process and is put back right after
  // the save.
  const mode_t savedMask = ::umask(022);
  writeFile(kScoreFileName, "300 Gammel\n");
  auto game = std::make_unique<LocalScores>();
  game->scoreStorage = dataFolderStorage();
  loadScores(*game);
  ASSERT_EQ(game->highScores.size(), 1u);
  EXPECT_EQ(game->highScores[0].name, "Gammel");
  EXPECT_FALSE(fs::exists("data")); // nothing is made at start-up

  // The save writes the whole list in memory, so the entry loaded from the legacy file goes along
  // with the new one.
  addScore(*game, "Ny", 200);
  ::umask(savedMask);
  EXPECT_EQ(readFile("data/frostlyn/frostlyn_score.txt"), "300 Gammel\n200 Ny\n");
  EXPECT_EQ(readFile(kScoreFileName), "300 Gammel\n");
  EXPECT_EQ(modeOf("data"), 0700u);
  EXPECT_EQ(modeOf("data/frostlyn"), 0700u);

  // From now on the data folder's file alone counts.
  writeFile(kScoreFileName, "999 Endret\n");
  auto next = std::make_unique<LocalScores>();
  next->scoreStorage = dataFolderStorage();
  loadScores(*next);
  // Had the changed legacy file been read or merged, "999 Endret" would show up as a third entry
  // or in Gammel's place.
  ASSERT_EQ(next->highScores.size(), 2u);
  EXPECT_EQ(next->highScores[0].name, "Gammel");
}

TEST(ScoreStorageTest, FoldersAreMadeWithOwnerOnlyAccess) {
  const struct {
    const char* name;
    void (*prepare)();
    fs::path file;
    // An errno value, compared with error.value() alone.
    int error;                                        // 0: made
    std::vector<std::pair<fs::path, unsigned>> modes; // folders afterwards
  } cases[] = {
      {"three missing levels", [] {}, "a/b/c/f.txt", 0, {{"a", 0700}, {"a/b", 0700}, {"a/b/c", 0700}}},
      {"an existing folder keeps its mode",
       [] {
         fs::create_directory("a");
         fs::permissions("a", fs::perms(0755));
       },
       "a/b/f.txt",
       0,
       {{"a", 0755}, {"a/b", 0700}}},
      {"absolute path", [] {}, "/x/y/f.txt", 0, {{"x", 0700}, {"x/y", 0700}}},
      {"no folder above", [] {}, "f.txt", 0, {}},
      {"a file in the way", [] { writeFile("a", "not a folder"); }, "a/b/f.txt", ENOTDIR, {}},
      {"a file where the folder goes", [] { writeFile("a", "not a folder"); }, "a/f.txt", ENOTDIR, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.prepare();
    // Set after `prepare`, so that it covers just the call under test. The 0755 of the existing
    // folder comes from a chmod, which takes no notice of the mask.
    const mode_t savedMask = ::umask(022);
    // An absolute path of the table lies inside the scratch folder.
    const fs::path file = c.file.is_absolute() ? dir.path() / c.file.relative_path() : c.file;
    const std::error_code error = makeFoldersFor(file);
    ::umask(savedMask);
    EXPECT_EQ(error.value(), c.error) << error.message();
    // These paths are relative to the scratch folder in the absolute case too: "/x/y/f.txt" was
    // turned into x/y/f.txt below it, so x and x/y are looked at. In the error cases the list is
    // empty and the error alone counts.
    for (const auto& [folder, mode] : c.modes) {
      EXPECT_TRUE(fs::is_directory(folder)) << folder;
      EXPECT_EQ(modeOf(folder), mode) << folder;
    }
  }
}

// Saving where no save is possible goes on quietly after one line.
TEST(ScoreStorageTest, AFailedSaveIsReportedOnceWithPlaceAndReason) {
  ScratchDir dir;
  // The same storage goes through all four saves, because the rule of one report holds across
  // them. The first save makes the folder, the next two meet a file in its place, and the fourth
  // shows that an earlier failure does not stop later attempts.
  ScoreStorage storage = dataFolderStorage();
  ::testing::internal::CaptureStderr();
  const bool first = storeScores(storage, kList);
  fs::remove_all("data");
  writeFile("data", "a file where the data folder was");
  const bool second = storeScores(storage, kList);
  const bool third = storeScores(storage, kList);
  fs::remove("data");
  const bool fourth = storeScores(storage, kList);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_FALSE(third);
  EXPECT_TRUE(fourth);
  // The capture spans all four saves, so this also shows that the successful ones print nothing.
  // The message gives the absolute path although storage.file is relative.
  EXPECT_EQ(said, "frostlyn: cannot save the scores in " + (dir.path() / storage.file).string() +
                      ": Not a directory\n");
  EXPECT_EQ(readFile(storage.file), "500 Kari\n250 Ola\n");
}

// The player whose saves fail: nobody when the tests run as root, else whoever runs them.
uid_t playerUid() {
  const passwd* nobody = ::getpwnam("nobody");
  return ::geteuid() == 0 && nobody != nullptr ? nobody->pw_uid : ::getuid();
}
// Makes the same choice as playerUid, so that the two together name one account: the one
// runAsPlayer switches to.
gid_t playerGid() {
  const passwd* nobody = ::getpwnam("nobody");
  return ::geteuid() == 0 && nobody != nullptr ? nobody->pw_gid : ::getgid();
}

// Runs `task` in a child process that has no more rights than a player (root becomes nobody),
// after `prepare` has run there with root's rights still; gives what the child wrote on stderr and
// its exit code.
std::pair<std::string, int> runAsPlayer(
    const std::function<int()>& task, const std::function<void()>& prepare = [] {}) {
  // Made before the fork, so that parent and child share it.
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    return {"no pipe", -1};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[0]);
    prepare();
    const passwd* nobody = ::getpwnam("nobody");
    // The order matters: once the user is changed the process may no longer change its groups, so
    // the supplementary groups go first, then the group, then the user. If a step fails the child
    // exits with 100 rather than run the task with root's rights.
    if (::geteuid() == 0 && (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
                             ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) {
      ::_exit(100);
    }
    ::_exit(task());
  }
  ::close(pipeEnds[1]);
  std::string said;
  char buffer[256];
  // Reads to the end before waiting for the child, which would block for good if it filled the
  // pipe with nobody reading. The end is seen only because the parent has closed its own writing
  // end.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An exit code keeps just 8 bits, so a task must return 0 to 255. A child ended by a signal
  // gives -1, which no exit code can equal.
  return {said, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Runs `saves` saves as a player; gives what was said on stderr and how many saves succeeded.
std::pair<std::string, int> saveAsPlayer(const ScoreStorage& storage, int saves) {
  return runAsPlayer([&storage, saves] {
    // One copy serves all the saves, so that saying a failure once is tested across them.
    ScoreStorage own = storage;
    int saved = 0;
    for (int i = 0; i < saves; ++i) {
      saved += storeScores(own, kList) ? 1 : 0;
    }
    return saved;
  });
}

TEST(ScoreStorageTest, AFolderThePlayerCannotWriteIsReportedOnce) {
  const struct {
    const char* name;
    fs::path file;
    const char* reason;
  } cases[] = {
      {"data folder cannot be made", "data/frostlyn/frostlyn_score.txt", "Permission denied"},
      {"data folder cannot be written", "locked/frostlyn_score.txt", "Permission denied"},
      {"a file is in the way", "blocker/frostlyn/frostlyn_score.txt", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // Made while the scratch folder can still be written; after the modes are narrowed a run
    // without root could not add them.
    fs::create_directory("locked");
    writeFile("blocker", "");
    fs::permissions("locked", fs::perms(0555));
    fs::permissions(dir.path(), fs::perms(0555));
    ScoreStorage storage;
    storage.file = dir.path() / c.file;
    const auto [said, saved] = saveAsPlayer(storage, 3);
    // Gives the rights back at once, so that a run without root can remove the folder afterwards.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions("locked", fs::perms(0755));
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(said, "frostlyn: cannot save the scores in " + storage.file.string() + ": " + c.reason + "\n");
    // No half-written or temporary file may stay behind in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator("locked"), fs::directory_iterator()), 0);
  }
}

// Every entry of a folder with its mode and bytes.
std::map<std::string, std::string> describeFolder(const fs::path& folder) {
  // The map sorts by name, while a folder is listed in no fixed order, so two snapshots can be
  // compared directly. The mode is written in decimal: a 0644 file holding "80 Gammel" gives "420
  // 80 Gammel".
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    out[entry.path().filename().string()] =
        std::to_string(modeOf(entry.path())) + " " + readFile(entry.path());
  }
  return out;
}

// Scores added in a game as a player whose saves all fail; 0 when the list in memory holds them all.
int addThreeScores(LocalScores& game, const fs::path& file) {
  // A new storage starts with nothing reported. It changes the child's copy of the game, so the
  // parent's object can be used again for the next case.
  game.scoreStorage = ScoreStorage{};
  game.scoreStorage.file = file;
  loadScores(game);
  const std::size_t before = game.highScores.size();
  for (const auto& [name, score] : {std::pair{"Kari", 300}, {"Ola", 200}, {"Per", 100}}) {
    addScore(game, name, score);
  }
  // With "80 Gammel" loaded, `before` is 1 and four entries are expected; without a file it is 0
  // and three are. Kari's 300 comes first either way.
  return game.highScores.size() == before + 3 && game.highScores.front().name == "Kari" ? 0 : 1;
}

// What a player's machine can do to a save: the game goes on with its list, the file keeps the old
// list, and the failure is said once however many scores follow.
TEST(ScoreStorageTest, ScoresAddedWhereNoSaveSucceedsLeaveTheOldFileAndAreSaidOnce) {
  const struct {
    const char* name;
    bool withFile;     // the folder holds "80 Gammel" beforehand, read-only but on the full disk
    mode_t folderMode; // for the player: 0555 lets nothing be made in it
    bool fullDisk;     // on a full file system (or, where none can be mounted, a file-size limit)
  } cases[] = {
      {"folder read-only, no file yet", false, 0555, false},
      {"file read-only", true, 0777, false},
      {"folder and file read-only", true, 0555, false},
      {"disk full", true, 0777, true},
  };
  auto game = std::make_unique<LocalScores>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path folder = dir.path() / "scores";
    // Comes before the file is written, as a disk mounted over the folder afterwards would hide
    // it.
    const SmallDisk disk(folder, "size=64k,mode=0777");
    const bool diskFull = c.fullDisk && disk.mounted();
    const fs::path file = folder / kScoreFileName;
    if (c.withFile) {
      writeFile(file, "80 Gammel\n");
      // On the full disk the player's own file, which the save replaces through a new one.
      ASSERT_EQ(::chmod(file.c_str(), c.fullDisk ? 0644 : 0444), 0);
      // Handing the file to the player is needed just for the full disk, so that missing space and
      // not missing rights stops the save.
      ASSERT_EQ(c.fullDisk ? ::chown(file.c_str(), playerUid(), playerGid()) : 0, 0);
    }
    // Filled after the old list is in place, which would find no room otherwise.
    if (diskFull) {
      disk.fill();
    }
    // Narrowed last, because 0555 would also keep a test run without root from putting the file
    // there.
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const auto before = describeFolder(folder);
    LocalScores& g = *game;
    const auto [said, status] = runAsPlayer([&g, &file] { return addThreeScores(g, file); },
                                            [&c, diskFull] {
                                              if (c.fullDisk && !diskFull) {
                                                ::signal(SIGXFSZ, SIG_IGN); // the write fails instead
                                                // Four bytes are fewer than one line of the list, so
                                                // the write fails with EFBIG once the signal is
                                                // ignored; by default SIGXFSZ would end the child.
                                                // The limit does not touch the pipe behind stderr,
                                                // and the parent keeps its own limits.
                                                const rlimit tiny{4, 4};
                                                ::setrlimit(RLIMIT_FSIZE, &tiny);
                                              }
                                            });
    const int error = !c.fullDisk ? EACCES : diskFull ? ENOSPC : EFBIG;
    EXPECT_EQ(status, 0) << "the game lost scores from its list";
    EXPECT_EQ(said,
              "frostlyn: cannot save the scores in " + file.string() + ": " + std::strerror(error) + "\n");
    // The same names, modes and bytes as before: the old list is whole and no temporary file was
    // added.
    EXPECT_EQ(describeFolder(folder), before);
    ::chmod(folder.c_str(), 0755);
  }
}

TEST(ScoreStorageTest, AFileToKeepIsLeftAsItIsAndSaidOnce) {
  ScratchDir dir;
  writeFile("frostlyn_score.txt", "500 Kari\n");
  ScoreStorage storage;
  storage.file = dir.path() / "frostlyn_score.txt";
  // The folder and the file can both be written here, so it is this flag alone that makes the save
  // refuse.
  storage.keepFile = true;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(storeScores(storage, kList));
  EXPECT_FALSE(storeScores(storage, kList));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "frostlyn: " + storage.file.string() +
                      " could not be read at start-up; it is left as it is and new scores are not saved\n");
  EXPECT_EQ(readFile(storage.file), "500 Kari\n");
}

TEST(ScoreStorageTest, WithNoFolderNamedTheWorkingDirectoryKeepsTheListAndSaysSoOnce) {
  ScratchDir dir;
  // The temporary map lives until this statement ends, which is long enough, as the storage holds
  // paths and not the lookup.
  ScoreStorage storage = findScoreStorage(lookupIn({}));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(storeScores(storage, kList));
  EXPECT_TRUE(storeScores(storage, kList));
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Both saves succeed, so this is a notice about the place and not a failure, and it too comes
  // once for two saves.
  EXPECT_EQ(said, "frostlyn: neither XDG_DATA_HOME nor HOME names a folder; keeping the scores in " +
                      (dir.path() / kScoreFileName).string() + "\n");
  EXPECT_EQ(readFile(kScoreFileName), "500 Kari\n250 Ola\n");
}

} // namespace

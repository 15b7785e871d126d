// A save is durable in the right order, seen in the system calls of one save traced
// with strace: the temporary file's data synced before the rename publishes it and
// the folder synced after the rename; a file written in place synced after its last
// write.

#include "scores/score_file.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One traced system call: its name, the paths it acted on (a descriptor's path as strace -y
// shows it, or the paths passed to a rename) and its result.
struct Call {
  std::string name;
  std::vector<std::string> paths;
  long result = -1;
};

const char* const kTracedCalls = "fsync,fdatasync,rename,renameat,renameat2,pwrite64,write,ftruncate";

std::optional<Call> parseCall(const std::string& line) {
  static const std::regex shape(R"(^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+))");
  std::smatch match;
  if (!std::regex_search(line, match, shape)) {
    return std::nullopt;
  }
  Call call{match[1], {}, std::stol(match[3])};
  const std::string arguments = match[2];
  const bool rename = call.name.starts_with("rename");
  // A rename's paths are its quoted arguments; any other call's is its descriptor's.
  static const std::regex quoted(R"r("([^"]*)")r");
  static const std::regex descriptor(R"(^\d+<([^>]*)>)");
  if (rename) {
    for (std::sregex_iterator it(arguments.begin(), arguments.end(), quoted), end; it != end; ++it) {
      call.paths.push_back((*it)[1]);
    }
  } else if (std::smatch fd; std::regex_search(arguments, fd, descriptor)) {
    call.paths.push_back(fd[1]);
  }
  return call;
}

std::vector<Call> readTrace(const fs::path& file) {
  std::vector<Call> calls;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (std::optional<Call> call = parseCall(line)) {
      calls.push_back(std::move(*call));
    }
  }
  return calls;
}

bool isSync(const Call& call) { return call.name == "fsync" || call.name == "fdatasync"; }
bool isWrite(const Call& call) {
  return call.name == "pwrite64" || call.name == "write" || call.name == "ftruncate";
}
bool on(const Call& call, const std::string& path) { return !call.paths.empty() && call.paths[0] == path; }

// The index of the last call before `before` that passes `test`; -1 when none does.
template <typename Test> long lastBefore(const std::vector<Call>& calls, long before, Test test) {
  for (long i = before - 1; i >= 0; --i) {
    if (test(calls[static_cast<std::size_t>(i)])) {
      return i;
    }
  }
  return -1;
}

// Whether strace can trace a program here; containers may forbid ptrace.
bool canTrace() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

// Runs one save of the probe program under strace; its exit status.
int traceOneSave(const fs::path& file, bool asNobody, const fs::path& trace) {
  // LeakSanitizer cannot stop a traced process's threads, so it stays off in the traced probe.
  const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -e trace=") +
                              kTracedCalls + " -o " + trace.string() +
                              " " FROSTLYN_SCORE_FILE_PROBE " save " + file.string() +
                              (asNobody ? " --as-nobody" : "");
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every pass through a temporary file: written, synced, then renamed over the file; the folder
// synced after the rename.
void expectSyncedReplacement(const std::vector<Call>& calls, const std::string& file,
                             const std::string& folder) {
  long rename = -1;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name.starts_with("rename") && calls[i].result == 0 && calls[i].paths.size() == 2 &&
        calls[i].paths[1] == file) {
      rename = static_cast<long>(i);
    }
  }
  ASSERT_GE(rename, 0) << "no rename onto " << file;
  const std::string temporary = calls[static_cast<std::size_t>(rename)].paths[0];
  EXPECT_TRUE(temporary.starts_with(file + ".") && temporary.ends_with(".tmp")) << temporary;
  const long write = lastBefore(calls, rename, [&](const Call& c) { return isWrite(c) && on(c, temporary); });
  const long sync = lastBefore(calls, rename, [&](const Call& c) { return isSync(c) && on(c, temporary); });
  EXPECT_GE(write, 0) << "the list was never written to " << temporary;
  EXPECT_GT(sync, write) << "the temporary file is not synced between its last write and the rename";
  const long folderSync = lastBefore(calls, static_cast<long>(calls.size()),
                                     [&](const Call& c) { return isSync(c) && on(c, folder); });
  EXPECT_GT(folderSync, rename) << "the folder is not synced after the rename";
}

// No rename; the file's last write followed by its sync.
void expectSyncedInPlace(const std::vector<Call>& calls, const std::string& file) {
  for (const Call& call : calls) {
    EXPECT_FALSE(call.name.starts_with("rename") && call.result == 0) << "renamed although written in place";
  }
  const auto end = static_cast<long>(calls.size());
  const long write = lastBefore(calls, end, [&](const Call& c) { return isWrite(c) && on(c, file); });
  const long sync = lastBefore(calls, end, [&](const Call& c) { return isSync(c) && on(c, file); });
  EXPECT_GE(write, 0) << "the list was never written to " << file;
  EXPECT_GT(sync, write) << "the file is not synced after its last write";
}

struct SyncCase {
  const char* name;
  void (*prepare)(const fs::path& folder); // the folder is open to everyone beforehand
  bool inPlace;                            // the save, as an unprivileged user, cannot replace the file
};

TEST(ScoreFileSync, TheListIsOnDiskBeforeItIsPublishedAndTheRenameAfter) {
  if (!canTrace()) {
    GTEST_SKIP() << "strace cannot trace a program here (ptrace is not allowed)";
  }
  const SyncCase cases[] = {
      {"a first save creates the file", [](const fs::path&) {}, false},
      {"a save replaces the file", [](const fs::path&) { writeFile(kScoreFileName, "80 old\n"); }, false},
      {"a folder the player may not write in: the file is written in place",
       [](const fs::path& folder) {
         writeFile(kScoreFileName, "80 old and a longer line than the new list\n");
         const passwd* nobody = ::getpwnam("nobody");
         if (::geteuid() == 0 && nobody != nullptr) {
           ASSERT_EQ(::chown(kScoreFileName, nobody->pw_uid, nobody->pw_gid), 0);
         }
         fs::permissions(folder, fs::perms(0555));
       },
       true},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path folder = fs::canonical(dir.path());
    fs::permissions(folder, fs::perms::all);
    c.prepare(folder);
    const fs::path trace = fs::temp_directory_path() / ("frostlyn-trace-" + std::to_string(::getpid()));
    const int status = traceOneSave(folder / kScoreFileName, c.inPlace, trace);
    fs::permissions(folder, fs::perms::all);
    const std::vector<Call> calls = readTrace(trace);
    fs::remove(trace);
    ASSERT_EQ(status, 0) << "the traced save failed";
    EXPECT_EQ(readFile(kScoreFileName), "500 Kari\n250 Ola\n");
    const std::string file = (folder / kScoreFileName).string();
    if (c.inPlace) {
      expectSyncedInPlace(calls, file);
    } else {
      expectSyncedReplacement(calls, file, folder.string());
    }
  }
}

} // namespace

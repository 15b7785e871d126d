/*
 * Chooses the score file's place from the environment and saves the list there. findScoreStorage
 * builds the ScoreStorage that later calls share: scoreFileToRead picks the file to load, and
 * storeScores makes the folders before it saves. The flags in that struct carry over between
 * saves, so a repeated failure does not repeat its message.
 */
#include "scores/score_path.hpp"

#include "scores/score_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// The variable's value when it is set to an absolute path; empty otherwise.
fs::path absoluteFrom(const EnvLookup& lookup, const char* name) {
  const char* value = lookup(name);
  if (value == nullptr || value[0] != '/') {
    return {};
  }
  return value;
}

bool isFolder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes `folder` and, where missing, the folders above it; 0 or the errno of the failure.
int makeFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) {
    return 0;
  }
  const int error = errno;
  if (error == EEXIST) {
    // stat follows links, so a link to a folder is accepted here.
    return isFolder(folder) ? 0 : ENOTDIR;
  }
  const fs::path parent = folder.parent_path();
  // Only a missing parent is worth recursing for; the other two tests end the climb at a relative
  // path's first name or at the root.
  if (error != ENOENT || parent.empty() || parent == folder) {
    return error;
  }
  if (const int parentError = makeFolder(parent); parentError != 0) {
    return parentError;
  }
  // EEXIST is fine here: another process may have made the folder since the first try.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// A path as the player can find it, absolute where the working directory can be named.
std::string shownPath(const fs::path& path) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored);
  // fs::absolute gives an empty path on failure, and the path is then shown as stored.
  return (absolute.empty() ? path : absolute).string();
}

void reportFailure(ScoreStorage& storage, int error) {
  if (storage.failureReported) {
    return;
  }
  storage.failureReported = true;
  std::fprintf(stderr, "frostlyn: cannot save the scores in %s: %s\n", shownPath(storage.file).c_str(),
               std::strerror(error));
}

// Shares failureReported with reportFailure, so whichever speaks first silences the other.
void reportKeptFile(ScoreStorage& storage) {
  if (storage.failureReported) {
    return;
  }
  storage.failureReported = true;
  std::fprintf(
      stderr,
      "frostlyn: %s could not be read at start-up; it is left as it is and new scores are not saved\n",
      shownPath(storage.file).c_str());
}

void reportPlace(ScoreStorage& storage) {
  if (!storage.inWorkingDirectory || storage.placeReported) {
    return;
  }
  storage.placeReported = true;
  std::fprintf(stderr, "frostlyn: neither XDG_DATA_HOME nor HOME names a folder; keeping the scores in %s\n",
               shownPath(storage.file).c_str());
}

} // namespace

ScoreStorage findScoreStorage(const EnvLookup& lookup) {
  ScoreStorage storage;
  // An empty value counts as unset. A relative path is accepted here, unlike in the two folder
  // variables, and no legacy file is set.
  if (const char* named = lookup("FROSTLYN_SCORE_FILE"); named != nullptr && named[0] != '\0') {
    storage.file = named;
    return storage;
  }
  fs::path dataFolder = absoluteFrom(lookup, "XDG_DATA_HOME");
  if (dataFolder.empty()) {
    if (const fs::path home = absoluteFrom(lookup, "HOME"); !home.empty()) {
      dataFolder = home / ".local" / "share";
    }
  }
  if (dataFolder.empty()) {
    // storage.file keeps its default, the bare file name.
    storage.inWorkingDirectory = true;
    return storage;
  }
  // With only HOME=/home/ola set, this gives /home/ola/.local/share/frostlyn/frostlyn_score.txt.
  storage.file = dataFolder / kDataFolderName / kScoreFileName;
  storage.legacyFile = kScoreFileName;
  return storage;
}

fs::path scoreFileToRead(const ScoreStorage& storage) {
  std::error_code error;
  // The link itself is examined, so a dangling link counts as present and the legacy file is not
  // read.
  const bool missing = fs::symlink_status(storage.file, error).type() == fs::file_type::not_found;
  return !storage.legacyFile.empty() && missing ? storage.legacyFile : storage.file;
}

std::error_code makeFoldersFor(const fs::path& file) {
  const fs::path folder = file.parent_path();
  if (folder.empty()) {
    return {};
  }
  // A result of 0 makes an error_code that tests false, meaning success.
  return std::error_code(makeFolder(folder), std::generic_category());
}

bool storeScores(ScoreStorage& storage, const std::vector<ScoreEntry>& list) {
  reportPlace(storage);
  // A file that could not be read at start still holds its entries.
  if (storage.keepFile) {
    reportKeptFile(storage);
    return false;
  }
  if (const std::error_code folderError = makeFoldersFor(storage.file)) {
    reportFailure(storage, folderError.value());
    return false;
  }
  // saveScores leaves errno telling why it failed.
  if (!saveScores(list, storage.file)) {
    reportFailure(storage, errno);
    return false;
  }
  return true;
}

#include "scores/score_file.hpp"

#include "scores/leading_int.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <istream>

namespace {

constexpr std::size_t kChunkBytes = 4096;

// Reading: the text arrives in chunks and is cut into lines

// One line being collected. Bytes past kMaxScoreLineBytes are consumed but not kept, and `tooLong`
// reports them: such a line is skipped.
struct LineCollector {
  std::string line;
  bool tooLong = false;
};

void takeLine(LineCollector& collector, std::vector<ScoreEntry>& list) {
  std::string& line = collector.line;
  // A file written on Windows ends its lines with CR LF.
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  if (!collector.tooLong) {
    // Ranking line by line keeps the same five, in the same tie order, as sorting every line at the end.
    // An entry whose saved line would be too long to read back is dropped now, not after the next save.
    std::optional<ScoreEntry> entry = parseScoreLine(line);
    if (entry && savedLineBytes(*entry) <= kMaxScoreLineBytes) {
      rankScore(list, std::move(*entry));
    }
  }
  line.clear();
  collector.tooLong = false;
}

void collectBytes(LineCollector& collector, std::string_view bytes, std::vector<ScoreEntry>& list) {
  for (const char c : bytes) {
    if (c == '\n') {
      takeLine(collector, list);
    } else if (collector.line.size() < kMaxScoreLineBytes) {
      collector.line.push_back(c);
    } else {
      collector.tooLong = true;
    }
  }
}

// The last line needs no line feed.
void finishLines(LineCollector& collector, std::vector<ScoreEntry>& list) {
  if (!collector.line.empty() || collector.tooLong) {
    takeLine(collector, list);
  }
}

// The entries of an open regular file; nothing when reading failed part-way.
std::optional<std::vector<ScoreEntry>> readScoresFrom(int fd) {
  std::vector<ScoreEntry> list;
  LineCollector collector;
  std::array<char, kChunkBytes> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    collectBytes(collector, {chunk.data(), static_cast<std::size_t>(got)}, list);
  }
  finishLines(collector, list);
  return list;
}

// Writing

// The reader drops one CR before a line feed (a line from Windows); a name ending in CR keeps it.
bool needsExtraCr(const std::string& name) { return !name.empty() && name.back() == '\r'; }

// Writes every byte from the file's start, resuming after short writes and interruptions.
bool writeAll(int fd, std::string_view text) {
  off_t offset = 0;
  while (!text.empty()) {
    const ssize_t written = ::pwrite(fd, text.data(), text.size(), offset);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return true;
}

// The new text over the old, then cut to its length: a crash midway leaves the new lines ahead of
// the old ones' tail, never an empty file.
bool writeInPlace(int fd, std::string_view text) {
  return writeAll(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
}

// Makes the rename itself durable; the list is already safe in either file, so failure is ignored.
void syncDirectoryOf(const std::filesystem::path& path) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

TemporarySuffixSource suffixSource = randomTemporarySuffix;

// A new temporary file beside `path`, created exclusively and never through a link; -1 and errno when
// none can be made.
int createTemporary(const std::filesystem::path& path, std::filesystem::path& temporary, mode_t mode) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    // Appended piece by piece: GCC 12 warns falsely about literal + temporary string in Release.
    temporary = path;
    temporary += ".";
    temporary += suffixSource();
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

// The replacement takes the old file's owner, group and permissions; false when it cannot take them
// (the owner of another user's file, for anyone but root).
bool takeOver(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) {
    return false;
  }
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Publishes `text` at `path` through a synced temporary file; false leaves nothing behind.
bool replaceThroughTemporary(int fd, const std::filesystem::path& temporary,
                             const std::filesystem::path& path, std::string_view text) {
  // The data must be on disk before the rename can publish it.
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  syncDirectoryOf(path);
  return true;
}

// The score file as a save finds it.
struct Existing {
  bool leaveAlone = false; // not a regular file, or one we may not open for writing
  int fd = -1;             // the file, open for writing; -1 when there is none
  struct stat info {};
};

Existing findExisting(const std::filesystem::path& path) {
  Existing existing;
  if (::lstat(path.c_str(), &existing.info) != 0) {
    existing.leaveAlone = errno != ENOENT;
    return existing;
  }
  existing.leaveAlone = true;
  if (!S_ISREG(existing.info.st_mode)) {
    errno = S_ISDIR(existing.info.st_mode) ? EISDIR : S_ISLNK(existing.info.st_mode) ? ELOOP : EINVAL;
    return existing;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat opened {};
  if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
      opened.st_ino == existing.info.st_ino && opened.st_dev == existing.info.st_dev) {
    existing.leaveAlone = false;
    existing.fd = fd;
  } else if (fd >= 0) {
    ::close(fd);
    errno = EINVAL; // it changed while we looked
  }
  return existing;
}

bool createNew(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temporary;
  const int fd = createTemporary(path, temporary, 0666);
  return fd >= 0 && replaceThroughTemporary(fd, temporary, path, text);
}

// An existing file is replaced through a temporary file that takes its owner and permissions. Where
// none can be made (a directory we may not write in), or it cannot take another user's ownership,
// the file is written in place.
bool replaceExisting(const Existing& existing, const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temporary;
  const int fd = createTemporary(path, temporary, 0600);
  if (fd < 0) {
    return (errno == EACCES || errno == EPERM) && writeInPlace(existing.fd, text);
  }
  if (!takeOver(fd, existing.info)) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return writeInPlace(existing.fd, text);
  }
  return replaceThroughTemporary(fd, temporary, path, text);
}

} // namespace

bool writeFileSafely(const std::filesystem::path& path, std::string_view text) {
  const Existing existing = findExisting(path);
  if (existing.leaveAlone) {
    return false;
  }
  if (existing.fd < 0) {
    return createNew(path, text);
  }
  const bool saved = replaceExisting(existing, path, text);
  ::close(existing.fd);
  return saved;
}

void rankScore(std::vector<ScoreEntry>& list, ScoreEntry entry) {
  list.push_back(std::move(entry));
  std::stable_sort(list.begin(), list.end(),
                   [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; });
  if (list.size() > kMaxHighScores) {
    list.resize(kMaxHighScores);
  }
}

std::optional<ScoreEntry> parseScoreLine(std::string_view line) {
  std::size_t end = 0;
  const std::optional<std::int32_t> score = readLeadingInt32(line, end);
  if (!score) {
    return std::nullopt;
  }
  std::string_view name = line.substr(end);
  if (!name.empty() && name.front() == ' ') {
    name.remove_prefix(1);
  }
  return ScoreEntry{std::string(name), *score};
}

std::vector<ScoreEntry> readScores(std::istream& in) {
  std::vector<ScoreEntry> list;
  LineCollector collector;
  std::array<char, kChunkBytes> chunk{};
  for (;;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) {
      break;
    }
    collectBytes(collector, {chunk.data(), got}, list);
  }
  finishLines(collector, list);
  return list;
}

LoadedScores readScoreFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return {{}, errno == ENOENT ? ScoreFileFound::Missing : ScoreFileFound::Unreadable};
  }
  if (!S_ISREG(info.st_mode)) {
    return {{}, ScoreFileFound::NotAFile};
  }
  // Not blocking on a FIFO swapped in meanwhile; what was opened is checked again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return {{}, errno == ENOENT ? ScoreFileFound::Missing : ScoreFileFound::Unreadable};
  }
  struct stat opened {};
  LoadedScores loaded{{}, ScoreFileFound::NotAFile};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
    std::optional<std::vector<ScoreEntry>> list = readScoresFrom(fd);
    loaded = list ? LoadedScores{std::move(*list), ScoreFileFound::Read}
                  : LoadedScores{{}, ScoreFileFound::Unreadable};
  }
  ::close(fd);
  return loaded;
}

std::size_t savedLineBytes(const ScoreEntry& entry) {
  return std::to_string(entry.score).size() + 1 + entry.name.size() + (needsExtraCr(entry.name) ? 1 : 0);
}

std::string formatScores(const std::vector<ScoreEntry>& list) {
  std::string text;
  for (const ScoreEntry& entry : list) {
    text += std::to_string(entry.score);
    text += ' ';
    text += entry.name;
    if (needsExtraCr(entry.name)) {
      text += '\r';
    }
    text += '\n';
  }
  return text;
}

bool saveScores(const std::vector<ScoreEntry>& list, const std::filesystem::path& path) {
  return writeFileSafely(path, formatScores(list));
}

// A predictable name invites a link planted there in advance.
std::string randomTemporarySuffix() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    // Still unique enough for O_EXCL to settle: the clock, the process and a counter.
    static std::uint64_t counter = 0;
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter;
  }
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(bits));
  return hex.data();
}

void setTemporarySuffixSource(TemporarySuffixSource source) {
  suffixSource = source != nullptr ? source : randomTemporarySuffix;
}

void loadScores(LocalScores& scores) {
  scores.highScores.clear();
  ScoreStorage& storage = scores.scoreStorage;
  storage.keepFile = false;
  const std::filesystem::path path = scoreFileToRead(storage);
  // An earlier version's file that cannot be read must not stop saves to the new place.
  const bool ownFile = path == storage.file;
  // Only allocation can throw here; the list is then empty and the file, unread, is kept.
  try {
    LoadedScores loaded = readScoreFile(path);
    scores.highScores = std::move(loaded.list);
    storage.keepFile = ownFile && loaded.found == ScoreFileFound::Unreadable;
  } catch (...) {
    scores.highScores.clear();
    storage.keepFile = ownFile;
  }
}

void addScore(LocalScores& scores, const std::string& name, std::int32_t score) {
  // Only allocation can throw here; a save that cannot happen is skipped silently.
  try {
    rankScore(scores.highScores, ScoreEntry{name, score});
    storeScores(scores.scoreStorage, scores.highScores);
  } catch (...) {
  }
}

bool qualifiesForList(const std::vector<ScoreEntry>& list, std::int32_t score) {
  if (list.size() >= kMaxHighScores) {
    return score > list[kMaxHighScores - 1].score;
  }
  return score > 0;
}

#include "scores/score_file.hpp"

#include "app/game.hpp"
#include "scores/leading_int.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <istream>

namespace {

// Reads up to the next line feed into `line`; false at the end of input. Bytes past
// kMaxScoreLineBytes are consumed but not kept, and `tooLong` reports them.
bool readLine(std::streambuf& in, std::string& line, bool& tooLong) {
  using Traits = std::streambuf::traits_type;
  line.clear();
  tooLong = false;
  Traits::int_type c = in.sbumpc();
  if (Traits::eq_int_type(c, Traits::eof())) {
    return false;
  }
  while (!Traits::eq_int_type(c, Traits::eof()) && Traits::to_char_type(c) != '\n') {
    if (line.size() < kMaxScoreLineBytes) {
      line.push_back(Traits::to_char_type(c));
    } else {
      tooLong = true;
    }
    c = in.sbumpc();
  }
  return true;
}

// Writes every byte, resuming after short writes and interruptions.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The replacement keeps the permissions the old file had (an in-place write would).
void copyPermissions(const std::filesystem::path& from, int toFd) {
  struct stat old {};
  if (::stat(from.c_str(), &old) == 0) {
    ::fchmod(toFd, old.st_mode & 07777);
  }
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

// The process id keeps two running games from writing into one temporary file.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
  return path.string() + "." + std::to_string(::getpid()) + ".tmp";
}

} // namespace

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
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) {
    return list;
  }
  std::string line;
  bool tooLong = false;
  while (readLine(*buffer, line, tooLong)) {
    // A file written on Windows ends its lines with CR LF.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (tooLong) {
      continue;
    }
    // Ranking line by line keeps the same five, in the same tie order, as sorting every line at the end.
    if (std::optional<ScoreEntry> entry = parseScoreLine(line)) {
      rankScore(list, std::move(*entry));
    }
  }
  return list;
}

std::string formatScores(const std::vector<ScoreEntry>& list) {
  std::string text;
  for (const ScoreEntry& entry : list) {
    text += std::to_string(entry.score);
    text += ' ';
    text += entry.name;
    text += '\n';
  }
  return text;
}

bool saveScores(const std::vector<ScoreEntry>& list, const std::filesystem::path& path) {
  const std::string text = formatScores(list);
  const std::filesystem::path temporary = temporaryPathFor(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  copyPermissions(path, fd);
  // The data must be on disk before the rename can publish it.
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  syncDirectoryOf(path);
  return true;
}

void loadScores(Game& game) {
  game.highScores.clear();
  // Only allocation can throw here; it leaves the list empty like an unreadable file.
  try {
    std::ifstream file(scoreFileToRead(game.scoreStorage), std::ios::binary);
    if (file) {
      game.highScores = readScores(file);
    }
  } catch (...) {
    game.highScores.clear();
  }
}

void addScore(Game& game, const std::string& name, std::int32_t score) {
  // Only allocation can throw here; a save that cannot happen is skipped silently.
  try {
    rankScore(game.highScores, ScoreEntry{name, score});
    storeScores(game.scoreStorage, game.highScores);
  } catch (...) {
  }
}

bool qualifiesForList(const std::vector<ScoreEntry>& list, std::int32_t score) {
  if (list.size() >= kMaxHighScores) {
    return score > list[kMaxHighScores - 1].score;
  }
  return score > 0;
}

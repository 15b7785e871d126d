#pragma once

#include "scores/score_path.hpp"
#include "scores/score_types.hpp"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kMaxHighScores = 5;
// Longest line the reader takes in (line end excluded); a longer line is skipped
// without being held in memory, and so is an entry whose line as saved would be
// longer (its name runs on from the score without a blank). A typed name is at
// most 17 bytes.
inline constexpr std::size_t kMaxScoreLineBytes = 4096;

// The list and its file, as the game uses them

// The best-score list and where it is kept.
struct LocalScores {
  std::vector<ScoreEntry> highScores; // at most 5, best first
  ScoreStorage scoreStorage;          // where highScores is kept; start-up finds it
};

// Replaces highScores with the contents of the storage's file, or of its legacy file while the
// former does not exist yet (empty when unreadable).
void loadScores(LocalScores& scores);

// Records one score in the list and rewrites the storage's file.
void addScore(LocalScores& scores, const std::string& name, std::int32_t score);

// Whether a finished game's score earns a place in the list.
bool qualifiesForList(const std::vector<ScoreEntry>& list, std::int32_t score);

// The steps underneath

// Appends the entry, sorts highest first keeping older entries ahead of equal newer ones, keeps the best
// five.
void rankScore(std::vector<ScoreEntry>& list, ScoreEntry entry);

// Publishes `text` at `path` through a synced temporary file that is renamed over it; an existing
// file keeps its owner and permissions. Never replaces a link, FIFO, directory or a file it may not
// write; false (errno set) when nothing was written.
bool writeFileSafely(const std::filesystem::path& path, std::string_view text);

// One line's entry, its line end already removed; nothing when it does not begin with an int32.
std::optional<ScoreEntry> parseScoreLine(std::string_view line);

// The best five entries of a score file's text, holding at most six entries and one short line at a time.
std::vector<ScoreEntry> readScores(std::istream& in);

// What stands at the score file's path when it is read.
enum class ScoreFileFound {
  Missing,    // nothing: the list starts empty and a save creates the file
  Read,       // a regular file, read
  NotAFile,   // a link, FIFO, device or directory: counts as no file, and is never read nor written
  Unreadable, // a file that could not be read: the list starts empty and the file is never replaced
};

struct LoadedScores {
  std::vector<ScoreEntry> list; // the best five, or empty
  ScoreFileFound found = ScoreFileFound::Missing;
};

// Reads the score file at `path`, never following a link and never waiting on a FIFO or a device.
LoadedScores readScoreFile(const std::filesystem::path& path);

// The file's text for a list: "score name\n" per entry, in list order (with a CR before the line feed
// when the name ends in one, so that it reads back whole).
std::string formatScores(const std::vector<ScoreEntry>& list);

// The bytes of the entry's line in formatScores's text, its line feed excluded.
std::size_t savedLineBytes(const ScoreEntry& entry);

// Replaces the file at `path` by the list's text through a synced temporary file in the same
// directory, so the file holds either the old or the new list even if the process dies. The
// temporary file has an unguessable name and is created exclusively, never through a link; the
// replacement keeps the old file's owner, group and permissions. The save leaves alone, and returns
// false for, whatever stands at `path` that is not a regular file and a file we may not open for
// writing. Where no temporary file can be made (a read-only directory) or it cannot take another
// user's ownership, a writable file is written in place. On failure the old file is untouched, no
// temporary file is left and errno tells why.
bool saveScores(const std::vector<ScoreEntry>& list, const std::filesystem::path& path);

// The temporary file's name

// The temporary file is named after the score file, a dot, a suffix and ".tmp"; a name already taken
// gets another suffix, this many times in all.
inline constexpr int kTemporaryNameTries = 8;
using TemporarySuffixSource = std::string (*)();

// Sixteen hex digits from the system's random source, so the name cannot be foreseen.
std::string randomTemporarySuffix();

// Tests name their own suffixes to plant something at the very name a save will use; nullptr
// restores randomTemporarySuffix. Main thread only.
void setTemporarySuffixSource(TemporarySuffixSource source);

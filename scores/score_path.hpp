#pragma once

#include "scores/score_types.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

inline constexpr const char* kScoreFileName = "frostlyn_score.txt";
// The game's folder under the player's data folder.
inline constexpr const char* kDataFolderName = "frostlyn";

// Where the best-score list is kept, and what the player has been told about it.
struct ScoreStorage {
  std::filesystem::path file{kScoreFileName}; // read at start-up, rewritten by every added score
  std::filesystem::path legacyFile;           // an earlier version's file; empty when none applies
  bool inWorkingDirectory = false;            // neither a data folder nor a home folder was named
  bool keepFile = false;                      // `file` exists but could not be read at start: never replaced
  bool failureReported = false;               // a failed save has been reported on stderr
  bool placeReported = false;                 // the working-directory fallback has been reported
};

// --- Finding the place

// FROSTLYN_SCORE_FILE when set; else frostlyn/frostlyn_score.txt in $XDG_DATA_HOME when that is
// absolute, or in $HOME/.local/share when HOME is; else the working directory's file. The data
// folder's file has the working directory's file as its legacy file.
ScoreStorage findScoreStorage(const EnvLookup& lookup = std::getenv);

// The file start-up reads: the legacy file while the storage's own file does not exist yet.
std::filesystem::path scoreFileToRead(const ScoreStorage& storage);

// --- Saving there

// Creates the missing folders above `file`, each with mode 0700; an error when one cannot be made
// or something other than a folder is in the way.
std::error_code makeFoldersFor(const std::filesystem::path& file);

// Makes the file's folder and saves the list in it, unless the file is one to keep. Says once on
// stderr where the list goes when no data folder is known, and once, at the first failure, why a
// save failed. True when saved.
bool storeScores(ScoreStorage& storage, const std::vector<ScoreEntry>& list);

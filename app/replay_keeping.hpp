#pragma once

#include "replay/replay.hpp"

#include <filesystem>
#include <string>
#include <vector>

struct Game;
struct ScoreEntry;
struct ScoreStorage;

inline constexpr const char* kReplayFolderName = "replays";
inline constexpr const char* kLastReplayName = "last.frostlyn-replay";

// Where the game keeps its replays: the last game, and each game still in the local best five.
struct ReplayKeeping {
  std::filesystem::path folder; // empty: none are kept (tests, a game that never started up)
  Replay last;                  // the last finished game, until it is named or the next one ends
  bool lastUnnamed = false;     // `last` waits for its name
  bool failureReported = false; // a failed save has been said on stderr
};

// The replays folder beside the score file: $XDG_DATA_HOME/frostlyn/replays by the score file's rules.
std::filesystem::path replayFolderFor(const ScoreStorage& storage);

// The game in `replay` was just lost: kept as the last game, with no name yet.
void keepFinishedGame(ReplayKeeping& keeping, Replay replay);

// The finished game was named: the last game carries the name, and it is kept beside the list's
// other games while its score is in `list`; games whose entry left the list are deleted.
void keepNamedGame(ReplayKeeping& keeping, const std::string& name, const std::vector<ScoreEntry>& list);

/*
 * Keeps finished games as replay files: the latest under a fixed name, and a further copy of each
 * named game found in the score list. A game passes through in two steps: keepFinishedGame stamps
 * and saves it, then keepNamedGame adds the name, saves it again and prunes the copies that no
 * list entry accounts for. The lastUnnamed flag ties the steps together, so naming the same game
 * twice does nothing. With an empty folder the game is held in memory and no disk work is done.
 */
#include "app/replay_keeping.hpp"

#include "replay/replay_file.hpp"
#include "scores/score_path.hpp"
#include "scores/score_types.hpp"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>

namespace {

// Pruning looks only at names with this prefix, which keeps the last game's file out of its reach.
constexpr const char* kTopPrefix = "best-";

void reportFailure(ReplayKeeping& keeping, const std::string& reason) {
  if (!keeping.failureReported) {
    keeping.failureReported = true;
    std::fprintf(stderr, "frostlyn: cannot keep replays in %s: %s\n", keeping.folder.c_str(), reason.c_str());
  }
}

void save(ReplayKeeping& keeping, const std::string& fileName, const Replay& replay) {
  if (const std::error_code error = makeFoldersFor(keeping.folder / fileName)) {
    reportFailure(keeping, error.message());
    return;
  }
  if (const std::string reason = saveReplayFile(keeping.folder / fileName, replay); !reason.empty()) {
    reportFailure(keeping, reason);
  }
}

// The header of a kept game, when the file is one.
bool readKeptHeader(const std::filesystem::path& path, ReplayHeader& header) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(256);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer ends the read early; gcount says how many bytes came, so no
  // zero padding reaches the header reader.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return readReplayHeader(bytes, header).empty();
}

// Each kept best game takes one entry of the list with its score and name; the others are deleted.
void dropGamesOffTheList(const ReplayKeeping& keeping, std::vector<ScoreEntry> list) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(keeping.folder, error)) {
    ReplayHeader header;
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kTopPrefix) || !readKeptHeader(entry.path(), header)) {
      continue;
    }
    const auto match = std::find_if(list.begin(), list.end(), [&](const ScoreEntry& e) {
      return e.score == header.score && e.name == header.playerName;
    });
    if (match != list.end()) {
      // An entry is used up by its first match, so two files with the same score and name need two
      // entries for both to stay.
      list.erase(match);
    } else {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

bool inList(const std::vector<ScoreEntry>& list, const ReplayHeader& header) {
  return std::any_of(list.begin(), list.end(), [&](const ScoreEntry& e) {
    return e.score == header.score && e.name == header.playerName;
  });
}

} // namespace

std::filesystem::path replayFolderFor(const ScoreStorage& storage) {
  return storage.file.parent_path() / kReplayFolderName;
}

void keepFinishedGame(ReplayKeeping& keeping, Replay replay) {
  replay.header.date = static_cast<std::int64_t>(std::time(nullptr));
  replay.header.gameVersion = FROSTLYN_VERSION;
  keeping.last = std::move(replay);
  keeping.lastUnnamed = true;
  if (!keeping.folder.empty()) {
    save(keeping, kLastReplayName, keeping.last);
  }
}

void keepNamedGame(ReplayKeeping& keeping, const std::string& name, const std::vector<ScoreEntry>& list) {
  if (!keeping.lastUnnamed || keeping.folder.empty()) {
    return;
  }
  keeping.lastUnnamed = false;
  // Set before both the save and the list check, since inList compares this name as well as the
  // score.
  keeping.last.header.playerName = name.substr(0, kMaxReplayNameBytes);
  save(keeping, kLastReplayName, keeping.last);
  if (inList(list, keeping.last.header)) {
    char fileName[64];
    // A date of 1000 and a score of 4200 give best-1000-4200.frostlyn-replay.
    std::snprintf(fileName, sizeof fileName, "%s%lld-%d.frostlyn-replay", kTopPrefix,
                  static_cast<long long>(keeping.last.header.date), keeping.last.header.score);
    save(keeping, fileName, keeping.last);
  }
  dropGamesOffTheList(keeping, list);
}

/*
 * Fetches the replay of the game at the top of the score table. It asks the server for one row,
 * takes the replay's path from the reply and fetches that path. A path is used only if it has the
 * fixed prefix and suffix with a plain id between them. The result carries either the file's bytes
 * or a reason; the bytes are not parsed here.
 */
#include "scores/best_game.hpp"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::size_t kMaxReplayIdBytes = 64;
// As the game itself refuses a replay file any larger (replay/replay.hpp).
constexpr std::size_t kMaxDownloadBytes = 4u << 20;

bool isIdCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// Only a path of this server, nothing that could lead elsewhere (no scheme, no "..", no query).
bool isReplayPath(std::string_view path) {
  if (!path.starts_with(kReplayPathPrefix) || !path.ends_with(kReplayPathSuffix)) {
    return false;
  }
  path.remove_prefix(std::string_view(kReplayPathPrefix).size());
  path.remove_suffix(std::string_view(kReplayPathSuffix).size());
  // all_of is true for an empty range, so an id of no characters needs its own test.
  return !path.empty() && path.size() <= kMaxReplayIdBytes &&
         std::all_of(path.begin(), path.end(), isIdCharacter);
}

} // namespace

std::string bestReplayPath(const std::string& topReply) {
  std::string path = readReplyString(topReply, kFieldReplay);
  return isReplayPath(path) ? path : std::string();
}

// The last value of the result is true for the two failures that name an HTTP status.
BestGameFetch fetchBestGame(const ServerSettings& server) {
  if (server.offline) {
    return {{}, "no network was chosen (FROSTLYN_OFFLINE)", false};
  }
  if (!serverUsable(server)) {
    return {{}, "no score server is set (FROSTLYN_SCORE_HOST, FROSTLYN_SCORE_PORT)", false};
  }
  const ServerReply top = fetchPath(server, std::string(kTopPath) + "?limit=1", kMaxReplyBytes);
  if (top.status == 0) {
    return {{}, "the score server did not answer", false};
  }
  // Status 200 alone is not enough: the body must carry the success marker too.
  if (top.status != 200 || top.body.find(kSuccessMarker) == std::string::npos) {
    return {{}, "the score server's table could not be read (HTTP " + std::to_string(top.status) + ")", true};
  }
  const std::string path = bestReplayPath(top.body);
  if (path.empty()) {
    return {{}, "the best game on the score table has no verified replay", false};
  }
  ServerReply replay = fetchPath(server, path, kMaxDownloadBytes);
  if (replay.status != 200) {
    return {
        {}, "the best game's replay could not be fetched (HTTP " + std::to_string(replay.status) + ")", true};
  }
  return {{replay.body.begin(), replay.body.end()}, {}, false};
}

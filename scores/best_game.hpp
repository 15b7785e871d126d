#pragma once

// frostlyn --watch-best: the best verified game of the score table, fetched over the same verified
// TLS as the scores.

#include "scores/submit.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct BestGameFetch {
  std::vector<std::uint8_t> replay; // the replay file's bytes when fetched
  std::string error;                // else why not, in plain words
  bool badReply = false;            // the server answered, but not as the protocol says
};

// GET /api/top?limit=1, then the first row's replay path; nothing is sent when the player chose no
// network or no server is usable. Blocks; never throws.
BestGameFetch fetchBestGame(const ServerSettings& server);

// The replay path of the first row of an /api/top reply, empty when it has none or one that is
// not a plain /replay/ID.frostlyn-replay path on the same server.
std::string bestReplayPath(const std::string& topReply);

/*
 * Sets up the network, fetches the best game and parses it for the caller, stopping at the first
 * error.
 */
#include "app/watch_best.hpp"

#include "scores/best_game.hpp"
#include "scores/submit.hpp"

int fetchBestGameCommand(ReadReplayResult& watched, std::FILE* err) {
  initNetwork();
  const BestGameFetch best = fetchBestGame(networkSettings());
  if (!best.error.empty()) {
    std::fprintf(err, "frostlyn: --watch-best: %s\n", best.error.c_str());
    return best.badReply ? 2 : 1;
  }
  // Assigned before the check, so a failed parse leaves its error in `watched` too.
  watched = readReplay(best.replay);
  if (!watched.error.empty()) {
    std::fprintf(err, "frostlyn: --watch-best: the server's best game is not a valid replay: %s\n",
                 watched.error.c_str());
    return 2;
  }
  return 0;
}

/*
 * Sums frame times in double precision and reports when a checkpoint is reached, skipping past all
 * marks a long frame crosses so that it reports once.
 */
#include "replay/game_clock.hpp"

#include "replay/replay.hpp"

bool advanceGameClock(GameClock& clock, float dt) {
  if (clock.nextCheckpoint == 0) {
    clock.nextCheckpoint = kCheckpointSeconds;
  }
  clock.seconds += static_cast<double>(dt);
  if (clock.seconds < clock.nextCheckpoint) {
    return false;
  }
  while (clock.nextCheckpoint <= clock.seconds) {
    clock.nextCheckpoint += kCheckpointSeconds;
  }
  return true;
}

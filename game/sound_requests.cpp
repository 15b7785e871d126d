/*
 * Queues sounds without duplicates, searching just the first count slots, so clearing resets count
 * and may leave stale ids.
 */
#include "game/sound_requests.hpp"

#include <algorithm>

void requestSound(SoundRequests& requests, SoundId id) {
  const auto queued = requests.ids.begin() + requests.count;
  if (std::find(requests.ids.begin(), queued, id) == queued && requests.count < requests.ids.size()) {
    requests.ids[requests.count++] = id;
  }
}

void clearSoundRequests(SoundRequests& requests) { requests.count = 0; }

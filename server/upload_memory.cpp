/*
 * Keeps one shared count of held upload bytes under a limit; each successful reserve is paired
 * with a release of the same amount.
 */
#include "server/upload_memory.hpp"

bool reserveUploadBytes(UploadMemory& memory, std::size_t bytes) {
  std::size_t held = memory.heldBytes.load(std::memory_order_relaxed);
  do {
    // Subtracting from the limit avoids overflow in the sum: with a limit of 100 and 70 held, 30
    // more fit and 31 do not.
    if (bytes > memory.limitBytes || held > memory.limitBytes - bytes) {
      return false;
    }
  } while (!memory.heldBytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void releaseUploadBytes(UploadMemory& memory, std::size_t bytes) {
  memory.heldBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

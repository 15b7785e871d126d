#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Looks up an environment variable; nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

// One entry of the best-score list.
struct ScoreEntry {
  std::string name; // UTF-8 bytes as typed, possibly empty
  std::int32_t score = 0;
};

// What a score submission came back with.
struct SubmitOutcome {
  bool ok = false;          // the reply held the success marker
  std::int32_t place = 0;   // 0 when absent or unreadable
  std::int32_t total = 0;   // 0 when absent or unreadable
  std::string reason{};     // a refusal's reason as the server gave it, else empty
  std::string failure = {}; // why a failed submission failed, in one line for stderr; empty when ok
};

// The slots a submission worker reports through. Shared between the Game and
// the worker so a worker that outlives the Game never writes into freed memory.
struct SubmitSlot {
  std::atomic<bool> done{false}; // stored by the worker after `outcome`
  SubmitOutcome outcome;         // read only after `done` loads true
};

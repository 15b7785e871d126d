#pragma once

#include "scores/score_types.hpp"

#include <cstdint>
#include <memory>
#include <string>

struct Game;

// The worker's input: copies of what it sends and the slots it reports to.
struct SubmitJob {
  std::int32_t score = 0;
  std::string name;
  std::shared_ptr<SubmitSlot> slot;
};

// Enter with a name: records the score locally, then sends it on a thread of its own.
void startSubmission(Game& game);

// The worker's body.
void runSubmitJob(SubmitJob job);

// Whether a worker thread has not yet finished.
bool submissionInFlight();

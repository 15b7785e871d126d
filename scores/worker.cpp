#include "scores/worker.hpp"

#include <atomic>
#include <thread>
#include <utility>

namespace {

// Workers between their start and their last statement; shut-down skips exit
// handlers while any may still be inside the TLS library.
std::atomic<int> workersRunning{0};
// The TLS library tidies up after a worker's last statement, as its thread ends.
std::atomic<bool> anyWorkerStarted{false};

// Runs the job on a detached thread; false when the thread could not be started.
bool launchWorker(SubmitJob job) {
  workersRunning.fetch_add(1);
  anyWorkerStarted.store(true);
  try {
    std::thread([job = std::move(job)]() mutable {
      runSubmitJob(std::move(job));
      workersRunning.fetch_sub(1);
    }).detach();
    return true;
  } catch (...) {
    workersRunning.fetch_sub(1);
    return false;
  }
}

} // namespace

bool startSubmission(LocalScores& scores, const std::shared_ptr<SubmitSlot>& slot, const std::string& name,
                     std::int32_t score) {
  addScore(scores, name, score);
  prepareHttps(); // on this thread, before the worker's
  slot->done.store(false);
  return launchWorker(SubmitJob{score, name, slot, networkSettings()});
}

void runSubmitJob(SubmitJob job) {
  const SubmitOutcome outcome = submitScore(job.server, job.score, job.name);
  job.slot->outcome = outcome;
  job.slot->done.store(true, std::memory_order_seq_cst);
}

bool submissionInFlight() { return workersRunning.load() > 0; }

bool submissionEverStarted() { return anyWorkerStarted.load(); }

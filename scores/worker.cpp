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

// Runs the work on a detached thread; false when the thread could not be started.
template <typename Work> bool launchWorker(Work work) {
  workersRunning.fetch_add(1);
  anyWorkerStarted.store(true);
  try {
    std::thread([work = std::move(work)]() mutable {
      work();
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
                     std::int32_t score, std::shared_ptr<UploadSlot> upload) {
  addScore(scores, name, score);
  if (networkSettings().offline) {
    return false;
  }
  prepareHttps(); // on this thread, before the worker's
  slot->done.store(false);
  SubmitJob job{score, name, slot, networkSettings(), std::move(upload)};
  return launchWorker([job = std::move(job)]() mutable { runSubmitJob(std::move(job)); });
}

void runSubmitJob(SubmitJob job) {
  std::string receipt;
  if (job.upload) {
    // The upload went when the game was lost; its own time limits end it.
    job.upload->done.wait(false);
    receipt = job.upload->outcome.receipt;
  }
  const SubmitOutcome outcome = submitScore(job.server, job.score, job.name, receipt);
  job.slot->outcome = outcome;
  job.slot->done.store(true, std::memory_order_seq_cst);
}

bool trustedScoresWanted() { return networkInitialised() && serverUsable(networkSettings()); }

bool startSessionRequest(const std::shared_ptr<SessionSlot>& slot) {
  if (!trustedScoresWanted()) {
    return false;
  }
  prepareHttps(); // on this thread, before the worker's
  return launchWorker([slot, server = networkSettings()] {
    slot->session = requestSession(server);
    slot->done.store(true, std::memory_order_seq_cst);
  });
}

bool startReplayUpload(const std::shared_ptr<UploadSlot>& slot, std::int32_t score, std::string sessionId,
                       std::vector<std::uint8_t> replay) {
  if (!trustedScoresWanted()) {
    return false;
  }
  prepareHttps(); // on this thread, before the worker's
  const bool started = launchWorker([slot, score, sessionId = std::move(sessionId),
                                     replay = std::move(replay), server = networkSettings()] {
    slot->outcome = uploadReplay(server, score, sessionId, replay);
    slot->done.store(true, std::memory_order_seq_cst);
    slot->done.notify_all();
  });
  return started;
}

bool submissionInFlight() { return workersRunning.load() > 0; }

bool submissionEverStarted() { return anyWorkerStarted.load(); }

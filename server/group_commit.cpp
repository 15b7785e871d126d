#include "server/group_commit.hpp"

#include <utility>

std::optional<Standing> commitInBatch(CommitQueue& commits, const GameRecord& game, const WriteBatch& write) {
  PendingGame pending;
  pending.game = &game;
  std::unique_lock lock(commits.mutex);
  commits.queue.push_back(&pending);
  while (!pending.done) {
    if (commits.committing) {
      commits.batchDone.wait(lock);
      continue;
    }
    // No commit is running: this thread writes everything queued, its own game included.
    commits.committing = true;
    const std::vector<PendingGame*> batch = std::exchange(commits.queue, {});
    lock.unlock();
    write(batch);
    lock.lock();
    for (PendingGame* each : batch) {
      each->done = true;
    }
    commits.committing = false;
    commits.batchDone.notify_all();
  }
  return pending.standing;
}

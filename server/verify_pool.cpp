/*
 * Runs verification jobs on a fixed set of threads fed by a bounded queue. An offer either queues
 * the job and wakes one worker or refuses it at once, and stopping lets the workers empty the
 * queue before they are joined. The mutex guards the queue, the running count and the closed flag,
 * but is not held while a job runs.
 */
#include "server/verify_pool.hpp"

#include <algorithm>

namespace {

void tellLoad(const VerifyPool& pool) {
  if (pool.onLoad) {
    pool.onLoad(pool.waiting.size() + pool.running);
  }
}

void runJobs(VerifyPool& pool) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(pool.mutex);
      pool.wake.wait(lock, [&] { return pool.closed || !pool.waiting.empty(); });
      if (pool.waiting.empty()) {
        return;
      }
      job = std::move(pool.waiting.front());
      pool.waiting.pop_front();
      // Popping and counting happen under one lock, so waiting plus running stays the same and
      // onLoad needs no call here.
      ++pool.running;
    }
    job();
    const std::lock_guard lock(pool.mutex);
    --pool.running;
    tellLoad(pool);
  }
}

} // namespace

VerifyPool::~VerifyPool() { stopVerifyPool(*this); }

void startVerifyPool(VerifyPool& pool, int workers, std::size_t capacity) {
  pool.capacity = capacity;
  for (int i = 0; i < std::max(workers, 1); ++i) {
    pool.threads.emplace_back([&pool] { runJobs(pool); });
  }
}

bool offerVerification(VerifyPool& pool, std::function<void()> job) {
  {
    const std::lock_guard lock(pool.mutex);
    // The bound covers running jobs too: with 3 workers and a capacity of 2, five jobs are held
    // and the sixth is refused.
    if (pool.closed || pool.waiting.size() + pool.running >= pool.capacity + pool.threads.size()) {
      return false;
    }
    pool.waiting.push_back(std::move(job));
    tellLoad(pool);
  }
  pool.wake.notify_one();
  return true;
}

void stopVerifyPool(VerifyPool& pool) {
  {
    const std::lock_guard lock(pool.mutex);
    pool.closed = true;
  }
  pool.wake.notify_all();
  for (std::thread& thread : pool.threads) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  pool.threads.clear();
}

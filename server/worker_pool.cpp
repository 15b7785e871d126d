/*
 * Runs posted jobs on a set of threads, in the order they are taken from an unbounded queue.
 * Stopping closes the queue and sets cutShort together, so jobs still queued are called with serve
 * false rather than dropped, and the threads end when it is empty.
 */
#include "server/worker_pool.hpp"

#include <utility>

namespace {

void runJobs(WorkerPool& pool) {
  std::unique_lock lock(pool.mutex);
  for (;;) {
    pool.wake.wait(lock, [&] { return !pool.jobs.empty() || pool.closed; });
    // An empty queue after the wait means the pool is closed; a closed pool with jobs left keeps
    // going.
    if (pool.jobs.empty()) {
      return;
    }
    Job job = std::move(pool.jobs.front());
    pool.jobs.pop_front();
    // Read under the lock at the moment of taking the job, so a stop that comes later does not
    // change what this job is told.
    const bool serve = !pool.cutShort;
    lock.unlock();
    job(serve);
    lock.lock();
  }
}

} // namespace

void startWorkers(WorkerPool& pool, int count) {
  for (int i = 0; i < count; ++i) {
    pool.threads.emplace_back([&pool] { runJobs(pool); });
  }
}

bool postJob(WorkerPool& pool, Job job) {
  {
    const std::lock_guard lock(pool.mutex);
    if (pool.closed) {
      return false;
    }
    pool.jobs.push_back(std::move(job));
  }
  pool.wake.notify_one();
  return true;
}

void stopWorkers(WorkerPool& pool) {
  {
    const std::lock_guard lock(pool.mutex);
    pool.closed = true;
    pool.cutShort = true;
  }
  pool.wake.notify_all();
  for (std::thread& thread : pool.threads) {
    thread.join();
  }
  pool.threads.clear();
}

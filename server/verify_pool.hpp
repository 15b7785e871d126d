#pragma once

// The threads that play uploaded replays through: a fixed number of them and a bounded queue,
// so that a flood of uploads costs at most that many cores and that much memory, and a full
// queue is said at once (503) instead of piling work up.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct VerifyPool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> waiting;
  std::vector<std::thread> threads;
  std::size_t capacity = 0; // jobs that may wait while every worker is busy
  std::size_t running = 0;
  bool closed = false;
  // Told the number of jobs waiting or running whenever it changes, under the lock (so in order).
  std::function<void(std::size_t)> onLoad;
  ~VerifyPool();
};

// Starts `workers` threads (at least one).
void startVerifyPool(VerifyPool& pool, int workers, std::size_t capacity);

// Queues the job; false, and the job not taken, when every worker is busy and the queue is full
// (or the pool is stopped).
bool offerVerification(VerifyPool& pool, std::function<void()> job);

// Runs what is queued, then joins the threads.
void stopVerifyPool(VerifyPool& pool);

#pragma once

// A few threads that run the requests' work, so that a request waiting on the database
// never holds up the event loops that read and write every other connection.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A job is told whether to do its work (true) or to answer at once because the server
// is stopping and its time is up (false).
using Job = std::function<void(bool serve)>;

struct WorkerPool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::vector<std::thread> threads;
  bool closed = false;   // takes no new jobs
  bool cutShort = false; // queued jobs run with serve false
};

void startWorkers(WorkerPool& pool, int count);

// Queues the job; false, and the job not taken, once the pool is closed.
bool postJob(WorkerPool& pool, Job job);

// Takes no more jobs; those still queued are run with serve false; returns once every
// job has ended and the threads are joined.
void stopWorkers(WorkerPool& pool);

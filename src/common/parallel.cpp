// SPDX-License-Identifier: Apache-2.0
#include "parallel.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace snr {

namespace {

// One call's tasks: the caller and the helpers it gets take indices in turn.
struct Job {
  const std::function<void(std::size_t)>& task;
  std::size_t count;
  std::vector<std::exception_ptr> failures;
  std::atomic<std::size_t> next{0};
  unsigned slots = 0;   // helpers it may still take (under the pool's lock)
  unsigned active = 0;  // helpers working on it (under the pool's lock)

  Job(const std::function<void(std::size_t)>& t, std::size_t n) : task(t), count(n), failures(n) {}

  void work() {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        task(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  }
};

// Threads kept for the calls to come: a series of a thousand files is swept
// in hundreds of calls, and a thread started and ended for each cost more
// than the work it helped with. A caller always works on its own tasks, so a
// call goes on whether helpers are free or not, and calls may come from
// several threads at once, also from within a task.
class Pool {
 public:
  // The pool of this process. A process forked from one that had a pool has
  // none of its threads (and may find its lock held): it makes its own.
  static Pool& instance() {
    static std::mutex making;
    static Pool* pool = nullptr;
    const std::lock_guard<std::mutex> lock(making);
    if (pool == nullptr || pool->owner_ != ::getpid()) {
      // The pool of a parent is left as it is: its threads are not ours to
      // join, and its lock may never be free here.
      pool = new Pool();
    }
    return *pool;
  }

  void run(Job& job, unsigned helpers) {
    if (helpers > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      job.slots = helpers;
      jobs_.push_back(&job);
      // Enough threads that every helper asked for can be had now.
      while (idle_ < helpers) {
        try {
          std::thread(&Pool::serve, this).detach();
        } catch (const std::system_error&) {
          break;  // no more threads: the caller does what is left
        }
        ++idle_;  // counted from its start, so that it is not started twice
      }
      wake_.notify_all();
    }
    job.work();
    if (helpers > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      job.slots = 0;
      jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), &job), jobs_.end());
      finished_.wait(lock, [&] { return job.active == 0; });
    }
  }

 private:
  Pool() : owner_(::getpid()) {}

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return !jobs_.empty(); });
      Job* job = jobs_.front();
      --idle_;
      --job->slots;
      ++job->active;
      if (job->slots == 0) jobs_.pop_front();
      lock.unlock();
      job->work();
      lock.lock();
      ++idle_;
      if (--job->active == 0) finished_.notify_all();
    }
  }

  const pid_t owner_;
  std::mutex mutex_;
  std::condition_variable wake_;      // a job has come
  std::condition_variable finished_;  // a helper has left its job
  std::deque<Job*> jobs_;             // those with helper slots left
  unsigned idle_ = 0;                 // threads waiting for a job, or being started
};

}  // namespace

unsigned availableProcessors() {
  // Not std::thread::hardware_concurrency(): that counts the machine's
  // processors, also those the process may not use, and threads beyond
  // those only wait for each other.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  return static_cast<unsigned>(std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& task, unsigned maxThreads) {
  if (count == 0) return;
  unsigned threads = maxThreads != 0 ? maxThreads : availableProcessors();
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  Job job(task, count);
  if (threads <= 1) {
    job.work();
  } else {
    Pool::instance().run(job, threads - 1);
  }
  for (const std::exception_ptr& failure : job.failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void keepFreedMemory() {
  // Blocks up to 64 MiB come from the heap rather than from mappings of
  // their own, and the heap is given back only above 1 GiB of free space.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace snr

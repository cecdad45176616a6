// SPDX-License-Identifier: Apache-2.0
#include "common/parallel.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace snr {
namespace {

TEST(ParallelFor, EveryTaskOnceAndTheLowestFailureRaised) {
  std::vector<int> ran(1000, 0);
  parallelFor(ran.size(), [&](std::size_t i) { ++ran[i]; });
  EXPECT_EQ(std::count(ran.begin(), ran.end(), 1), 1000);
  try {
    parallelFor(100, [](std::size_t i) {
      if (i == 17 || i == 60) throw std::runtime_error("task " + std::to_string(i));
    });
    FAIL() << "no failure raised";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "task 17");
  }
}

TEST(ParallelFor, CallsFromSeveralThreadsAndFromWithinTasksAllEnd) {
  // As the two halves of a g-factor run sweep their series side by side,
  // each task of the outer call running calls of its own.
  std::atomic<long> sum{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c) {
    callers.emplace_back([&] {
      parallelFor(
          8, [&](std::size_t) { parallelFor(50, [&](std::size_t i) { sum += static_cast<long>(i); }); }, 4);
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(sum.load(), 3L * 8 * (49 * 50 / 2));
}

TEST(ParallelFor, AForkedCopyRunsItsOwn) {
  parallelFor(
      100, [](std::size_t) {}, 4);  // the threads kept are this process's
  const pid_t child = ::fork();
  if (child == 0) {
    std::atomic<int> ran{0};
    parallelFor(
        100, [&](std::size_t) { ++ran; }, 4);
    ::_exit(ran == 100 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ParallelFor, UsesOnlyTheProcessorsItMayRunOn) {
  // As taskset or a container's cpuset leaves a process one processor: the
  // machine's others are not counted, and no thread is started for them.
  std::thread confined([] {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(availableProcessors(), 1u);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    parallelFor(64, [&](std::size_t) {
      const std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  });
  confined.join();
}

}  // namespace
}  // namespace snr

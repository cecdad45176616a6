// SPDX-License-Identifier: Apache-2.0
#include "parallel.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace snr {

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
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        task(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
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

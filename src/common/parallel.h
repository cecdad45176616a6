// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <functional>

namespace snr {

// The processors this process may run on (its affinity, as taskset or a
// container's cpuset leaves it), at least 1.
unsigned availableProcessors();

// Calls task(i) for every i in 0 .. count - 1, spread over the processors
// this process may use (at most maxThreads threads, the caller's among them;
// 0: as many as availableProcessors()). The helper threads are kept for the
// calls to come (a process forked from this one makes its own); a caller
// always works on its own tasks, so calls may come from several threads at
// once and from within tasks. Tasks run in no particular order and must not share
// anything they write. If tasks raise, the exception of the lowest index is
// raised once all tasks have ended, as if the tasks had run in order and the
// first failure had ended them.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& task, unsigned maxThreads = 0);

// Makes freed memory stay with the process for the next command: programs
// that read a series, free it and read the next one would otherwise take
// every page afresh from the system, and a first touch of a page costs more
// than the arithmetic done on it. Called once at program start.
void keepFreedMemory();

}  // namespace snr

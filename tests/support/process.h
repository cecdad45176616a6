// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// What the tests look at in their own process.

// Defined when the build runs under the address sanitizer, which keeps freed
// memory back on purpose: memory figures then say nothing about leaks.
#if defined(__SANITIZE_ADDRESS__)
#define SNR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SNR_UNDER_ASAN 1
#endif
#endif

namespace test_support {

// The number of file descriptors the process holds open.
int openDescriptorCount();

// A line of /proc/self/status in kiB, such as VmRSS (resident now) or VmHWM
// (the peak resident size so far); -1 when there is no such line.
long statusKiB(const std::string& field);

}  // namespace test_support

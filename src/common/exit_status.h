// SPDX-License-Identifier: Apache-2.0
#pragma once

// The exit statuses of snrmap and its subcommands, for scripts and
// schedulers to act on.
namespace snr {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // the measurement or the writing of its results failed
inline constexpr int kExitUsage = 2;   // the command line does not follow the usage
// snrmap trend: the newest run of a test is beyond its tolerance level (3),
// or of one beyond its action level (4), for a scheduler to alert on.
inline constexpr int kExitOutOfTolerance = 3;
inline constexpr int kExitActionLevel = 4;

}  // namespace snr

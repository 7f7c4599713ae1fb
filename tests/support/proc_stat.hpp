#pragma once

// What the kernel counts for a running process (/proc), for benchmarks. Linux only.

#ifndef _WIN32

#include <sys/types.h>

namespace tarnex::testing {

// User + system time of all threads of |pid|, in seconds; 0 when it cannot be read.
double CpuSeconds(pid_t pid);

// The same for the main thread of |pid| alone.
double MainThreadCpuSeconds(pid_t pid);

// Context switches (voluntary and not) of the main thread of |pid|: each is a wake-up of
// its loop or a preemption.
long MainThreadSwitches(pid_t pid);

}  // namespace tarnex::testing

#endif  // _WIN32

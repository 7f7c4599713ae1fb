/*
 * Turns the main loop's timing into JSON lines by differences between clock and counter readings.
 * Begin takes the baselines, each Mark charges the time since the previous reading to one step,
 * and End subtracts the baselines and writes the line. The calls must come in that order on one
 * thread, since the counters belong to the calling thread. A null file_ makes all three return at
 * once.
 */
#include "tarnex/shell/loop_trace.hpp"

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#endif

#include <ctime>

#include "tarnex/log.hpp"

namespace flutter {
namespace {

// In the order of LoopTrace::Step, which End uses as the index; the assertion below checks the
// count, not the order.
constexpr const char* kStepNames[] = {"wait",    "clipboard", "engine", "tasks",
                                      "replies", "events",    "flush"};
static_assert(std::size(kStepNames) == LoopTrace::kSteps);

int64_t Micros(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// This thread's processor time and its time waiting on the run queue, in nanoseconds, and
// its major page faults (pages read back from storage); zeros where the system does not tell.
LoopTrace::Counters ReadCounters() {
#ifdef __linux__
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  long long ran = 0, waited = 0;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    // The second field is the wait; the first is read only to get to it.
    if (std::fscanf(f, "%lld %lld", &ran, &waited) != 2) waited = 0;
    std::fclose(f);
  }
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec, waited, usage.ru_majflt};
#else
  return {};
#endif
}

}  // namespace

LoopTrace::LoopTrace(const std::string& path) {
  if (path.empty()) return;
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) plugin::LogLine("cannot write the main loop's trace to " + path);
}

LoopTrace::~LoopTrace() {
  if (file_ != nullptr) std::fclose(file_);
}

void LoopTrace::Begin() {
  if (file_ == nullptr) return;
  // Read before the clock, as End reads them after it, so that their cost stays out of pass_us.
  at_start_ = ReadCounters();
#ifdef __linux__
  cpu_ = sched_getcpu();
#endif
  start_ = last_ = Clock::now();
  micros_.fill(0);
}

void LoopTrace::Mark(Step step) {
  if (file_ == nullptr) return;
  const Clock::time_point now = Clock::now();
  // Adds up, so a step may be marked more than once in a pass. Each addition drops its fraction:
  // 1.7 and 1.6 microseconds count as 2.
  micros_[step] += Micros(now - last_);
  last_ = now;
}

void LoopTrace::End() {
  if (file_ == nullptr) return;
  const int64_t pass = Micros(Clock::now() - start_);
  const Counters now = ReadCounters();
  // The brace stays open: each optional field below brings its own leading comma.
  std::fprintf(file_, "{\"t_us\":%lld,\"pass_us\":%lld,\"cpu_us\":%lld,\"runq_us\":%lld",
               static_cast<long long>(Micros(start_.time_since_epoch())),
               static_cast<long long>(pass),
               static_cast<long long>((now.cpu_ns - at_start_.cpu_ns) / 1000),
               static_cast<long long>((now.runq_ns - at_start_.runq_ns) / 1000));
  if (cpu_ >= 0) std::fprintf(file_, ",\"cpu\":%d", cpu_);
  if (now.major_faults > at_start_.major_faults) {
    std::fprintf(file_, ",\"major_faults\":%lld",
                 static_cast<long long>(now.major_faults - at_start_.major_faults));
  }
  for (int i = 0; i < kSteps; ++i) {
    if (micros_[i] > 0)
      std::fprintf(file_, ",\"%s\":%lld", kStepNames[i], static_cast<long long>(micros_[i]));
  }
  std::fputs("}\n", file_);
  // Now and then, so that a trace of a run that is killed still shows most of it.
  if (++passes_ % 256 == 0) std::fflush(file_);
}

}  // namespace flutter

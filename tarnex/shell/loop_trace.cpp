#include "tarnex/shell/loop_trace.hpp"

#include <ctime>
#include <tuple>
#include <utility>

#include "tarnex/log.hpp"

namespace flutter {
namespace {

constexpr const char* kStepNames[] = {"wait",    "clipboard", "engine", "tasks",
                                      "replies", "events",    "flush"};
static_assert(std::size(kStepNames) == LoopTrace::kSteps);

int64_t Micros(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// This thread's processor time and its time waiting on the run queue, in nanoseconds;
// zeros where the system does not tell.
std::pair<int64_t, int64_t> SchedulerTimes() {
#ifdef __linux__
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  long long ran = 0, waited = 0;
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    if (std::fscanf(f, "%lld %lld", &ran, &waited) != 2) waited = 0;
    std::fclose(f);
  }
  return {int64_t{cpu.tv_sec} * 1000000000 + cpu.tv_nsec, waited};
#else
  return {0, 0};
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
  std::tie(cpu_ns_, runq_ns_) = SchedulerTimes();
  start_ = last_ = Clock::now();
  micros_.fill(0);
}

void LoopTrace::Mark(Step step) {
  if (file_ == nullptr) return;
  const Clock::time_point now = Clock::now();
  micros_[step] += Micros(now - last_);
  last_ = now;
}

void LoopTrace::End() {
  if (file_ == nullptr) return;
  const int64_t pass = Micros(Clock::now() - start_);
  const auto [cpu, runq] = SchedulerTimes();
  std::fprintf(file_, "{\"t_us\":%lld,\"pass_us\":%lld,\"cpu_us\":%lld,\"runq_us\":%lld",
               static_cast<long long>(Micros(start_.time_since_epoch())),
               static_cast<long long>(pass), static_cast<long long>((cpu - cpu_ns_) / 1000),
               static_cast<long long>((runq - runq_ns_) / 1000));
  for (int i = 0; i < kSteps; ++i) {
    if (micros_[i] > 0)
      std::fprintf(file_, ",\"%s\":%lld", kStepNames[i], static_cast<long long>(micros_[i]));
  }
  std::fputs("}\n", file_);
  // Now and then, so that a trace of a run that is killed still shows most of it.
  if (++passes_ % 256 == 0) std::fflush(file_);
}

}  // namespace flutter

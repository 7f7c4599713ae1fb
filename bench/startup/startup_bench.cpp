// The real runner, started as a user starts it, under a private Xvfb + openbox with the
// stand-in engine:
//   StartupToFirstFrame  process start until the engine has presented its first frame at
//                        the window's size (as the stand-in records it), one start per
//                        repetition; median, min and max over the repetitions.
//   IdleCpu              CPU time (user + system, all threads, /proc/<pid>/stat) the
//                        runner uses over 10 seconds with its window open and nothing
//                        happening, and how often its main thread wakes up meanwhile.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "tests/support/bundle.hpp"
#include "tests/support/proc_stat.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

XServer* display = nullptr;

using Clock = std::chrono::steady_clock;

bool FullSizeFrame(const Json& e) { return KindOf(e) == "frame" && NumberMember(e, "width") > 0; }

struct Running {
  std::unique_ptr<Bundle> bundle;
  std::unique_ptr<Process> app;
};

// Lays out a fresh bundle, starts the runner from it and waits for its first frame at the
// window's size. Returns the time that took, or a negative number after reporting the
// failure to |state|.
double StartToFirstFrame(benchmark::State& state, Running& r) {
  auto [bundle, err] = Bundle::Create();
  if (err) {
    state.SkipWithError(err.Text().c_str());
    return -1;
  }
  r.bundle = std::move(bundle);
  const auto start = Clock::now();
  auto [app, launch_err] = r.bundle->Launch(*display);
  if (launch_err) {
    state.SkipWithError(launch_err.Text().c_str());
    return -1;
  }
  r.app = std::move(app);
  if (r.bundle->Record().WaitFor(FullSizeFrame) == nullptr) {
    state.SkipWithError("no frame");
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Closes the window the way a user does and waits for the runner to exit. A runner that
// fails to close is reported but does not void the figure taken before.
void Close(Running& r) {
  WindowId window = display->WaitForWindowOf(r.app->Pid());
  std::optional<int> status;
  if (window != 0 && !display->CloseWindow(window)) status = r.app->Wait();
  if (status != 0) {
    std::fprintf(stderr, "startup_bench: the runner did not close cleanly (status %d)\n",
                 status.value_or(-1));
  }
}

void StartupToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    Running r;
    const double seconds = StartToFirstFrame(state, r);
    if (seconds < 0) return;
    state.SetIterationTime(seconds);
    Close(r);
  }
}

void IdleCpu(benchmark::State& state) {
  for (auto _ : state) {
    Running r;
    if (StartToFirstFrame(state, r) < 0) return;
    const pid_t pid = r.app->Pid();
    const double cpu_before = CpuSeconds(pid);
    const long switches_before = MainThreadSwitches(pid);
    const auto start = Clock::now();
    // A measurement window, not a wait for a condition: the runner is left alone.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds(pid) - cpu_before;
    const long switches = MainThreadSwitches(pid) - switches_before;
    state.SetIterationTime(seconds);
    state.counters["cpu_ms_per_10s"] = cpu * 1000 * 10 / seconds;
    state.counters["cpu_percent_of_a_core"] = cpu * 100 / seconds;
    state.counters["main_thread_wakeups_per_s"] = static_cast<double>(switches) / seconds;
    Close(r);
  }
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(StartupToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);

BENCHMARK(IdleCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(1);

}  // namespace
}  // namespace tarnex::testing

int main(int argc, char** argv) {
  // The bundle this benchmark was built with, unless the caller names another.
  setenv("TARNEX_BUNDLE_DIR", TARNEX_BUILD_BUNDLE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  auto [x, err] = tarnex::testing::XServer::Start();
  if (err) {
    std::fprintf(stderr, "startup_bench: %s\n", err.Text().c_str());
    return 1;
  }
  tarnex::testing::display = x.get();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

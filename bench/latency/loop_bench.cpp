// The main loop in its two modes: the flush loop (the default, a pass every 16 ms) and the
// task-runner loop (OptionPlatformTaskRunner: the engine says when its tasks are due). The
// runner is started as a user starts it, under a private Xvfb + openbox with the stand-in
// engine, through the options launcher in both modes. For each mode: the idle runner's CPU
// (the process's and its main thread's) and main-thread wake-ups over 10 s (its main thread's
// context switches, counted by the kernel), then the delay from a message's due time to its
// delivery to the runner, for messages the Dart side sends due 20 to 50 ms after the engine reads
// them (the record's "due_us" and "t_us" of each delivery), one at a time: p50, p90, p99 and max.
//
//   loop_bench [messages per mode, default 200]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency/figures.hpp"
#include "tests/support/bundle.hpp"
#include "tests/support/proc_stat.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

bool Mode(const XServer& x, const std::string& name, const std::vector<std::string>& args,
          int count) {
  auto [bundle, err] = Bundle::Create();
  if (err) {
    std::printf("bundle: %s\n", err.Text().c_str());
    return false;
  }
  const std::string launcher = bundle->Dir() + "/tarnex-options-runner";
  std::error_code ec;
  std::filesystem::copy_file(BuildBundleDir() + "/tarnex-options-runner", launcher, ec);
  if (ec) {
    std::printf("no options launcher: %s\n", ec.message().c_str());
    return false;
  }
  auto [app, launch_err] = bundle->Launch(x, launcher, args);
  if (launch_err) {
    std::printf("launch: %s\n", launch_err.Text().c_str());
    return false;
  }
  RecordReader& record = bundle->Record();
  if (x.WaitForWindowOf(app->Pid()) == 0 || record.WaitFor([](const Json& e) {
        return KindOf(e) == "frame" && NumberMember(e, "width") > 0;
      }) == nullptr) {
    std::printf("the runner showed no window\n");
    return false;
  }
  const Json* run = record.WaitForKind("run");
  const bool tasks = run != nullptr && NumberMember(*run, "platform_task_runner_size") > 0;
  std::printf("\n%s (%s; load average %s at start)\n", name.c_str(),
              tasks ? "the engine has a platform task runner" : "the host flushes",
              LoadAverage().c_str());

  const pid_t pid = app->Pid();
  const double cpu_before = CpuSeconds(pid);
  const double main_cpu_before = MainThreadCpuSeconds(pid);
  const long switches_before = MainThreadSwitches(pid);
  const auto start = std::chrono::steady_clock::now();
  // A measurement window, not a wait for a condition: the runner is left alone.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The process's figure includes the stand-in's own threads (its task poster reads the
  // control file every 10 ms); the main thread's is the loop's alone.
  std::printf(
      "  idle runner over %.1f s: %.2f%% of a core (main thread %.2f%%), %.2f main-thread "
      "wake-ups/s\n",
      seconds, (CpuSeconds(pid) - cpu_before) * 100 / seconds,
      (MainThreadCpuSeconds(pid) - main_cpu_before) * 100 / seconds,
      static_cast<double>(MainThreadSwitches(pid) - switches_before) / seconds);

  std::mt19937 random(13);  // the same delays in both modes
  std::uniform_int_distribution<uint32_t> delay_ms(20, 50);
  std::vector<double> late;
  for (int i = 0; i < count; ++i) {
    const uint64_t id = static_cast<uint64_t>(i) + 1;
    DartMessage m{"flutter/platform",
                  JsonMethodCall("SystemChrome.setApplicationSwitcherDescription",
                                 R"({"label":"due","primaryColor":4278190080})"),
                  std::nullopt,
                  true,
                  id,
                  delay_ms(random)};
    if (SendFromDart(bundle->ControlPath(), m)) return false;
    const Json* delivered = record.WaitFor(
        [id](const Json& e) { return KindOf(e) == "deliver" && NumberMember(e, "id") == id; });
    const std::optional<double> due = delivered ? NumberMember(*delivered, "due_us") : std::nullopt;
    const std::optional<double> at = delivered ? NumberMember(*delivered, "t_us") : std::nullopt;
    if (!due || !at) {
      std::printf("  message %d: no delivery with due_us and t_us\n", i);
      return false;
    }
    late.push_back(*at - *due);
    // Answered before the next one, so that each is delivered to an idle loop.
    if (record.WaitFor([id](const Json& e) {
          return KindOf(e) == "response" && NumberMember(e, "id") == id;
        }) == nullptr) {
      std::printf("  message %d: no answer\n", i);
      return false;
    }
  }
  std::sort(late.begin(), late.end());
  std::printf("  due to delivery, %zu messages: p50 %.0f  p90 %.0f  p99 %.0f  max %.0f us%s\n",
              late.size(), Percentile(late, 0.5), Percentile(late, 0.9), Percentile(late, 0.99),
              late.back(), late.front() < 0 ? "  (some delivered EARLY)" : "");
  std::size_t breaches = record.OfKind("breach").size();
  if (breaches > 0) std::printf("  %zu breaches of the engine's contract\n", breaches);
  app->Stop();
  return breaches == 0;
}

}  // namespace
}  // namespace tarnex::testing

int main(int argc, char** argv) {
  using namespace tarnex::testing;
  const int count = StartBench(argc, argv, 200);
  auto [x, x_err] = XServer::Start();
  if (x_err) {
    std::printf("X server: %s\n", x_err.Text().c_str());
    return 1;
  }
  bool ok = Mode(*x, "flush loop (default)", {}, count);
  ok = Mode(*x, "task-runner loop (OptionPlatformTaskRunner)", {"--platform-task-runner"}, count) &&
       ok;
  return ok ? 0 : 1;
}

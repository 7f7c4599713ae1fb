#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace flutter {

// A record of the main loop's passes, for finding what holds the loop (OptionLoopTrace):
// one JSON line per pass with its start on the monotonic clock and the microseconds each
// step took, e.g.
//   {"t_us":1234,"pass_us":17020,"cpu_us":520,"runq_us":40,"wait":16500,"engine":300,...}
// Steps that took under a microsecond are left out. On Linux the line also tells how much
// of the pass the thread ran (cpu_us) and how long it was ready to run but waited for a
// processor (runq_us, from the scheduler's statistics): a pass that is long by the
// latter was held by the machine's load, not by the loop's work; one long by neither
// waited for something (a socket, a lock, or storage: "major_faults", when not 0, counts
// the pages of the program or its data the thread had to wait for while the kernel read
// them back, having paged them out); "cpu" is the processor the pass began on. Without a file it records nothing and costs a
// test per hook. Main thread only.
class LoopTrace {
 public:
  enum Step {
    kWait,       // waiting for work (LoopWaker::Wait), less the clipboard's turn
    kClipboard,  // answering other programs' requests for our clipboard text
    kEngine,     // the engine's tasks: its deliveries to the handlers
    kTasks,      // the main thread's queue (plugins' window work, clipboard hand-overs)
    kReplies,    // the engine queue (replies and sends from other threads)
    kEvents,     // window events (glfwPollEvents) and their callbacks
    kFlush,      // the desktop connection's requests going out
    kSteps
  };

  // Writes to |path| (replaced); an empty path, or one that cannot be opened (one line
  // says so), records nothing.
  explicit LoopTrace(const std::string& path);
  ~LoopTrace();
  LoopTrace(const LoopTrace&) = delete;
  LoopTrace& operator=(const LoopTrace&) = delete;

  // What the system counts for the thread.
  struct Counters {
    int64_t cpu_ns = 0;
    int64_t runq_ns = 0;
    int64_t major_faults = 0;
  };

  // Starts a pass.
  void Begin();
  // The time since the last mark (or the pass's start) went to |step|.
  void Mark(Step step);
  // Ends the pass and writes its line.
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  FILE* file_ = nullptr;
  Clock::time_point start_;
  Clock::time_point last_;
  std::array<int64_t, kSteps> micros_{};
  Counters at_start_;  // at the pass's start
  int cpu_ = -1;       // the processor the pass began on (Linux), where the loop then waits
  uint64_t passes_ = 0;
};

}  // namespace flutter

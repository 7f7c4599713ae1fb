// A witness for the soak: a process that does nothing but sleep a millisecond at a time
// and note every wake-up that came late. It talks to neither the X server nor the runner,
// so when it and the runner's main loop stall at the same moment, the stall was the
// machine's (the scheduler or, on a virtual machine, the host), not the runner's.
//
//   wake_probe FILE [LATE_MS, default 20] [CPU]
//
// With CPU it stays on that processor: a virtual machine's processors can stall one at a
// time, and a thread sleeps on the processor it went to sleep on. Writes one JSON line per
// late wake-up, on the runner's trace clock (the monotonic one):
//   {"t_us":<when the sleep began>,"slept_us":<how long it took>,"cpu":<CPU or -1>}
// and, when it is ended (SIGTERM or SIGINT), a last line with the count of sleeps:
//   {"sleeps":<n>,"late":<n>}
// Linux only: the soak runs there.

#include <sched.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

volatile std::sig_atomic_t stop = 0;

void Stop(int) { stop = 1; }

long long MicrosNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [LATE_MS]\n", argv[0]);
    return 2;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const long long late_us = (argc > 2 ? std::atoll(argv[2]) : 20) * 1000;
  const int cpu = argc > 3 ? std::atoi(argv[3]) : -1;
  if (cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0) {
      std::perror("sched_setaffinity");
      return 1;
    }
  }
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);

  long long sleeps = 0;
  long long late = 0;
  const timespec one_ms{0, 1000000};
  while (stop == 0) {
    const long long start = MicrosNow();
    nanosleep(&one_ms, nullptr);  // a signal ends it early; the loop then stops
    const long long slept = MicrosNow() - start;
    ++sleeps;
    if (slept >= late_us) {
      ++late;
      std::fprintf(out, "{\"t_us\":%lld,\"slept_us\":%lld,\"cpu\":%d}\n", start, slept, cpu);
      std::fflush(out);  // a probe that is killed keeps what it saw
    }
  }
  std::fprintf(out, "{\"sleeps\":%lld,\"late\":%lld}\n", sleeps, late);
  std::fclose(out);
  return 0;
}

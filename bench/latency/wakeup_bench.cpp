// How soon the main loop runs what another thread hands it. The application runs in this
// process (flutter::Run with the built-in plugins, GLFW on a private Xvfb + openbox, the
// stand-in engine) with one more plugin, a probe: each message on "tarnex/probe" is
// answered from a thread of its own a few milliseconds later, while the loop waits for
// events, with the monotonic time of the answer as its text. The stand-in stamps the
// reply when the loop hands it over, so the difference is the wake-up. Measured with the
// renderer idle, then while the window is resized without pause, so that the engine's
// render thread draws and presents (GLX on the display connection the loop waits on).
//
//   wakeup_bench [samples per case, default 300] [cases, default
//   idle,resize,present,locked,nonstop]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency/figures.hpp"
#include "tarnex/shell/application.hpp"
#include "tests/support/bundle.hpp"
#include "tests/support/record.hpp"
#include "tests/support/xserver.hpp"

// Last: its macros (Bool, None, Status) would break the headers above.
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

namespace tarnex::testing {
namespace {

using flutter::Bytes;
using flutter::Error;

uint64_t NowMicros() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Answers each probe message from its own thread after a random 2..14 ms.
class Probe final : public flutter::Plugin {
 public:
  ~Probe() override {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  Error InitPlugin(flutter::plugin::BinaryMessenger& messenger) override {
    messenger.SetChannelHandler(
        "tarnex/probe",
        [this](const Bytes&, std::shared_ptr<flutter::plugin::ResponseSender> response) {
          {
            std::lock_guard lock(mu_);
            pending_.push_back(std::move(response));
          }
          wake_.notify_one();
          return Error();
        });
    thread_ = std::thread([this] { Answer(); });
    return {};
  }

 private:
  void Answer() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delay_us(2000, 14000);
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      if (stop_) return;
      std::shared_ptr<flutter::plugin::ResponseSender> response = std::move(pending_.front());
      pending_.pop_front();
      lock.unlock();
      // So that the loop is waiting for events when the answer comes.
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      const std::string now = std::to_string(NowMicros());
      response->Send(Bytes(now.begin(), now.end()));
      response.reset();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<flutter::plugin::ResponseSender>> pending_;
  bool stop_ = false;
  std::thread thread_;
};

// Resizes |window| back and forth through a connection of its own until stopped.
class Resizer {
 public:
  Resizer(const std::string& display, Window window)
      : thread_([display, window](std::stop_token stop) {
          Display* x = XOpenDisplay(display.c_str());
          if (x == nullptr) return;
          for (int i = 0; !stop.stop_requested(); ++i) {
            XResizeWindow(x, window, 600 + (i % 2) * 40, 400 + (i % 2) * 30);
            XSync(x, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          XCloseDisplay(x);
        }) {}

 private:
  std::jthread thread_;  // stopped and joined when destroyed
};

// Uses GLFW's own display connection from another thread, as a render thread that
// presents through GLX does.
enum class DisplayUse {
  kPresent,  // every 16 ms a whole 400x300 image goes to the window, then XSync
  kLocked,   // every 16 ms the display lock is held for 5 ms, as during a long present
  kNonstop,  // image reads follow each other without pause: the lock is hardly ever free
};

class DisplayUser {
 public:
  DisplayUser(Window window, DisplayUse use)
      : thread_([window, use](std::stop_token stop) {
          Display* x = glfwGetX11Display();
          XImage* image = XGetImage(x, window, 0, 0, 400, 300, AllPlanes, ZPixmap);
          GC gc = XCreateGC(x, window, 0, nullptr);
          while (!stop.stop_requested()) {
            if (use == DisplayUse::kNonstop) {
              if (XImage* read = XGetImage(x, window, 0, 0, 400, 300, AllPlanes, ZPixmap)) {
                XDestroyImage(read);
              }
              continue;
            }
            if (use == DisplayUse::kPresent) {
              if (image != nullptr) XPutImage(x, window, gc, image, 0, 0, 0, 0, 400, 300);
              XSync(x, False);
            } else {
              XLockDisplay(x);
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
              XUnlockDisplay(x);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
          }
          if (image != nullptr) XDestroyImage(image);
          XFreeGC(x, gc);
        }) {}

 private:
  std::jthread thread_;  // stopped and joined when destroyed
};

// Sends |samples| probes one after the other and prints the wake-ups.
void Measure(const char* name, Bundle& bundle, uint64_t& next_id, int samples) {
  std::vector<double> micros;
  RecordReader& record = bundle.Record();
  record.Poll();
  const size_t frames_before = record.OfKind("frame").size();
  for (int i = 0; i < samples; ++i) {
    const uint64_t id = next_id++;
    if (SendFromDart(bundle.ControlPath(), DartMessage{"tarnex/probe", "x", {}, true, id})) break;
    const Json* response = record.WaitFor(
        [id](const Json& e) { return KindOf(e) == "response" && NumberMember(e, "id") == id; });
    if (response == nullptr) {
      std::printf("  no answer to probe %d\n", i);
      return;
    }
    const double answered =
        std::strtod(StringMember(*response, "data").value_or("0").c_str(), nullptr);
    micros.push_back(NumberMember(*response, "t_us").value_or(0) - answered);
  }
  std::sort(micros.begin(), micros.end());
  const size_t late = static_cast<size_t>(
      std::count_if(micros.begin(), micros.end(), [](double us) { return us > 1000; }));
  std::printf("  %-34s %8.0f %8.0f %8.0f %8.0f  %3zu over 1 ms  %5zu frames drawn\n", name,
              Percentile(micros, 0.5), Percentile(micros, 0.9), Percentile(micros, 0.99),
              micros.back(), late, record.OfKind("frame").size() - frames_before);
  std::fflush(stdout);
}

}  // namespace
}  // namespace tarnex::testing

int main(int argc, char** argv) {
  using namespace tarnex::testing;
  const int samples = StartBench(argc, argv, 300);
  const std::string cases = argc > 2 ? argv[2] : "idle,resize,present,locked,nonstop";
  auto chosen = [&](const char* name) { return cases.find(name) != std::string::npos; };
  auto [server, x_err] = XServer::Start();
  if (x_err) {
    std::fprintf(stderr, "wakeup_bench: %s\n", x_err.Text().c_str());
    return 1;
  }
  // Plain names: Clang 14 cannot capture structured bindings in lambdas.
  XServer* x = server.get();
  setenv("DISPLAY", x->Display().c_str(), 1);
  auto [made, bundle_err] = Bundle::Create();
  if (bundle_err) {
    std::fprintf(stderr, "wakeup_bench: %s\n", bundle_err.Text().c_str());
    return 1;
  }
  Bundle* bundle = made.get();
  XInitThreads();

  Probe probe;
  std::thread driver([&] {
    uint64_t next_id = 1;
    const WindowId window = x->WaitForWindowOf(getpid());
    if (bundle->Record().WaitForKind("frame") == nullptr || window == 0) {
      std::printf("the application did not start\n");
      return;
    }
    std::printf(
        "wake-up of the main loop: a reply handed over from another thread until the "
        "stand-in has it, microseconds\n");
    std::printf("  %-34s %8s %8s %8s %8s\n", "", "p50", "p90", "p99", "max");
    if (chosen("idle")) Measure("renderer idle", *bundle, next_id, samples);
    if (chosen("resize")) {
      Resizer resizer(x->Display(), window);
      Measure("renderer drawing (window resized)", *bundle, next_id, samples);
    }
    if (chosen("present")) {
      DisplayUser user(window, DisplayUse::kPresent);
      Measure("display used at 60 Hz (image writes)", *bundle, next_id, samples);
    }
    if (chosen("locked")) {
      DisplayUser user(window, DisplayUse::kLocked);
      Measure("display locked 5 ms of every 21", *bundle, next_id, samples);
    }
    if (chosen("nonstop")) {
      DisplayUser user(window, DisplayUse::kNonstop);
      Measure("display used nonstop (image reads)", *bundle, next_id, samples);
    }
    if (x->CloseWindow(window)) std::printf("could not close the window\n");
  });

  const Error err = flutter::Run({flutter::AddPlugin(&probe), [&](flutter::Config& c) {
                                    c.flutter_assets_path = bundle->AssetsDir();
                                    c.icu_data_path = bundle->IcuDataPath();
                                  }});
  driver.join();
  if (err) std::fprintf(stderr, "wakeup_bench: %s\n", err.Text().c_str());
  return err ? 1 : 0;
}

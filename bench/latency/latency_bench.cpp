// How fast the real runner answers the framework, and how quiet it is when idle. The
// runner is started as a user starts it, under a private Xvfb + openbox with the stand-in
// engine; the stand-in plays the Dart side and stamps each delivery and each reply with
// the monotonic clock (the record's "t_us"). For each call below, sent one at a time:
// p50, p90, p99 and max of the time from the delivery to the reply, first on the machine
// as it is, then with two busy processes more. The reference is reference_host, a bare
// host that answers inside the delivery callback, measured the same way; it runs beside
// the runner and answers one call before each of the runner's, so that the two are
// compared at the same moments (first beside the synchronous call, then pooled beside
// every call). For the read of xclip's text, the X protocol's own floor: a bare xcb client
// reading it. Then typing: a key press to the runner's updateEditingState, with an engine
// that carries no answer (the runner edits at once, as before it asked the framework) and
// with the framework answering at once as the legacy and today's frameworks do, in the
// flush loop and in the task-runner loop. First of all, the idle runner's CPU and
// main-thread wake-ups over 10 s.
//
//   latency_bench [calls per case, default 200]

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency/figures.hpp"
#include "tarnex/desktop/x11/xcb.hpp"
#include "tests/support/bundle.hpp"
#include "tests/support/proc_stat.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

struct Call {
  std::string name;
  std::string channel;
  std::string message;
};

const Call kClearClient{"TextInput.clearClient (sync)", "flutter/textinput",
                        JsonMethodCall("TextInput.clearClient")};
const Call kTitle{"title", "flutter/platform",
                  JsonMethodCall("SystemChrome.setApplicationSwitcherDescription",
                                 R"({"label":"latency","primaryColor":4278190080})")};
const Call kSetData{"Clipboard.setData", "flutter/platform",
                    JsonMethodCall("Clipboard.setData", R"({"text":"copied by the runner"})")};
const Call kGetData{"Clipboard.getData", "flutter/platform",
                    JsonMethodCall("Clipboard.getData", R"("text/plain")")};

struct Figures {
  size_t n = 0;
  size_t errors = 0;  // error envelopes among the answers
  double p50 = 0, p90 = 0, p99 = 0, max = 0;
  std::string first_answer;
};

// Fills |f|'s figures from the round trips; empty figures for none.
Figures Summarize(Figures f, std::vector<double> micros) {
  if (micros.empty()) return {};
  std::sort(micros.begin(), micros.end());
  f.n = micros.size();
  f.p50 = Percentile(micros, 0.5);
  f.p90 = Percentile(micros, 0.9);
  f.p99 = Percentile(micros, 0.99);
  f.max = micros.back();
  return f;
}

void Print(const std::string& name, const Figures& f) {
  std::printf("  %-44s %8.0f %8.0f %8.0f %8.0f  %4zu/%zu errors  %s\n", name.c_str(), f.p50, f.p90,
              f.p99, f.max, f.errors, f.n, f.first_answer.substr(0, 60).c_str());
  std::fflush(stdout);
}

bool FullSizeFrame(const Json& e) { return KindOf(e) == "frame" && NumberMember(e, "width") > 0; }

// One host on the stand-in: its bundle, its process, and the calls the Dart side makes.
class Host {
 public:
  Host(std::unique_ptr<Bundle> bundle, std::unique_ptr<Process> process)
      : bundle_(std::move(bundle)), process_(std::move(process)) {}

  pid_t Pid() const { return process_->Pid(); }
  Bundle& TheBundle() { return *bundle_; }

  // Makes |count| calls one after the other; empty figures when one is not answered.
  // Each call is preceded by one of kClearClient to |reference|, whose round trips are
  // added to |reference_micros|: both then see the same moments.
  Figures Measure(const Call& call, int count, Host& reference,
                  std::vector<double>& reference_micros) {
    Figures f;
    std::vector<double> micros;
    for (int i = 0; i < count; ++i) {
      std::string data;
      const std::optional<double> beside = reference.RoundTrip(kClearClient, &data);
      if (!beside) return {};
      reference_micros.push_back(*beside);
      const std::optional<double> took = RoundTrip(call, &data);
      if (!took) return {};
      micros.push_back(*took);
      if (f.first_answer.empty()) f.first_answer = data;
      if (data.rfind("[\"error\"", 0) == 0) ++f.errors;
    }
    return Summarize(std::move(f), std::move(micros));
  }

  // One call: microseconds from its delivery to its reply, and the reply's data in
  // |data|; nothing when it is not answered.
  std::optional<double> RoundTrip(const Call& call, std::string* data) {
    const uint64_t id = next_id_++;
    if (SendFromDart(bundle_->ControlPath(),
                     DartMessage{call.channel, call.message, std::nullopt, true, id})) {
      return std::nullopt;
    }
    RecordReader& record = bundle_->Record();
    const Json* response = record.WaitFor(
        [id](const Json& e) { return KindOf(e) == "response" && NumberMember(e, "id") == id; });
    if (response == nullptr) {
      std::printf("  %s: no answer to call %llu\n", call.name.c_str(),
                  static_cast<unsigned long long>(id));
      return std::nullopt;
    }
    std::optional<double> delivered;
    for (const Json* d : record.OfKind("deliver")) {
      if (NumberMember(*d, "id") == id) delivered = NumberMember(*d, "t_us");
    }
    const std::optional<double> answered = NumberMember(*response, "t_us");
    if (!delivered || !answered) {
      std::printf("  the stand-in writes no t_us: rebuild it\n");
      return std::nullopt;
    }
    *data = StringMember(*response, "data").value_or("");
    return *answered - *delivered;
  }

 private:
  std::unique_ptr<Bundle> bundle_;
  std::unique_ptr<Process> process_;
  uint64_t next_id_ = 1;
};

std::unique_ptr<Host> StartRunner(const XServer& x) {
  auto [bundle, err] = Bundle::Create();
  if (err) {
    std::printf("bundle: %s\n", err.Text().c_str());
    return nullptr;
  }
  auto [app, launch_err] = bundle->Launch(x);
  if (launch_err) {
    std::printf("launch: %s\n", launch_err.Text().c_str());
    return nullptr;
  }
  if (x.WaitForWindowOf(app->Pid()) == 0 || bundle->Record().WaitFor(FullSizeFrame) == nullptr) {
    std::printf("the runner showed no window\n");
    return nullptr;
  }
  return std::make_unique<Host>(std::move(bundle), std::move(app));
}

std::unique_ptr<Host> StartReference() {
  auto [bundle, err] = Bundle::Create();
  if (err) {
    std::printf("bundle: %s\n", err.Text().c_str());
    return nullptr;
  }
  ProcessOptions options;
  options.argv = {TARNEX_REFERENCE_HOST, bundle->AssetsDir(), bundle->IcuDataPath()};
  options.stdout_path = bundle->Dir() + "/../stdout.txt";
  options.stderr_path = bundle->Dir() + "/../stderr.txt";
  auto [host, start_err] = Process::Start(options);
  if (start_err || bundle->Record().WaitForKind("run") == nullptr) {
    std::printf("the reference host did not start\n");
    return nullptr;
  }
  return std::make_unique<Host>(std::move(bundle), std::move(host));
}

// The floor under a read of another program's text: the X protocol's own conversation
// (ConvertSelection, the owner's SelectionNotify, GetProperty), made by a bare xcb client
// against the same owner, |count| times at the runner's 16 ms cadence.
Figures BareRead(const XServer& x, int count) {
  Figures f;
  xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return f;
  }
  uint32_t clipboard = 0, utf8 = 0, property = 0;
  const flutter::x11::AtomName names[] = {
      {"CLIPBOARD", &clipboard}, {"UTF8_STRING", &utf8}, {"P", &property}};
  if (!flutter::x11::InternAtoms(c, names)) {
    xcb_disconnect(c);
    return f;
  }
  const uint32_t window = flutter::x11::MakeHiddenWindow(c, 0, 0);
  std::vector<double> micros;
  for (int i = 0; i < count; ++i) {
    // The cadence, not a wait for a condition: each read starts as the runner's would.
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    const auto start = std::chrono::steady_clock::now();
    xcb_convert_selection(c, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    bool answered = false;
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
      answered = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
      std::free(e);
      if (answered) break;
    }
    if (!answered) break;
    std::free(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr));
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  xcb_disconnect(c);
  f.first_answer = "(the protocol alone, no runner)";
  return Summarize(std::move(f), std::move(micros));
}

// Typing: |count| presses of "x", one at a time, into a focused text field of a runner
// whose engine is the build's own or the one in |engine_folder|, with the stand-in's Dart
// side answering key events as |keys| says (answering at once). Each press is timed from
// the runner's flutter/keyevent message for it (its first act on the key) to its
// TextInputClient.updateEditingState with the character, both stamped by the stand-in.
// The answer reaches the runner in its next flush of the engine's tasks (every 16 ms), or
// at once with |task_runner| (the options launcher with OptionPlatformTaskRunner).
Figures Typing(const XServer& x, const std::string& engine_folder, const std::string& keys,
               bool task_runner, int count) {
  Scenario scenario;
  scenario.keys = keys;
  scenario.send = {
      DartMessage{"flutter/textinput",
                  R"({"method":"TextInput.setClient","args":[1,{"inputAction":"TextInputAction.done"}]})"},
      DartMessage{"flutter/textinput",
                  R"({"method":"TextInput.setEditingState","args":{"text":"","selectionBase":0,"selectionExtent":0}})"},
  };
  auto [bundle, err] = Bundle::Create(scenario);
  if (!err && !engine_folder.empty()) err = bundle->UseEngine(engine_folder);
  std::string launcher;
  if (!err && task_runner) {
    launcher = bundle->Dir() + "/tarnex-options-runner";
    std::error_code ec;
    std::filesystem::copy_file(BuildBundleDir() + "/tarnex-options-runner", launcher, ec);
    if (ec) err = flutter::Error("copying the options launcher: " + ec.message());
  }
  if (err) {
    std::printf("bundle for typing: %s\n", err.Text().c_str());
    return {};
  }
  auto [app, launch_err] =
      bundle->Launch(x, launcher, task_runner ? std::vector<std::string>{"--platform-task-runner"}
                                              : std::vector<std::string>{});
  const WindowId window = launch_err ? 0 : x.WaitForWindowOf(app->Pid());
  if (window == 0 || bundle->Record().WaitFor(FullSizeFrame) == nullptr ||
      x.Xdotool({"windowactivate", "--sync", XServer::Hex(window)})) {
    std::printf("typing: the runner showed no window\n");
    return {};
  }
  const auto is_update = [](const Json& e) {
    return KindOf(e) == "message" && StringMember(e, "channel") == "flutter/textinput" &&
           StringMember(e, "data").value_or("").find("updateEditingState") != std::string::npos;
  };
  size_t updates = 0;
  for (int i = 0; i < count; ++i) {
    if (x.Xdotool({"key", "x"})) return {};
    const Json* update = bundle->Record().WaitFor([&, seen = size_t{0}](const Json& e) mutable {
      return is_update(e) && ++seen > updates;
    });
    if (update == nullptr) {
      std::printf("typing: no updateEditingState for press %d\n", i + 1);
      return {};
    }
    ++updates;
  }
  std::vector<double> micros;
  double pressed = -1;  // the time of the press not yet followed by its update
  for (const Json& e : bundle->Record().Poll()) {
    if (KindOf(e) == "message" && StringMember(e, "channel") == "flutter/keyevent" &&
        StringMember(e, "data").value_or("").find(R"("type":"keydown")") != std::string::npos) {
      pressed = NumberMember(e, "t_us").value_or(-1);
    } else if (is_update(e) && pressed >= 0) {
      micros.push_back(NumberMember(e, "t_us").value_or(pressed) - pressed);
      pressed = -1;
    }
  }
  Figures f;
  f.first_answer = app->Stdout().find("did not answer") == std::string::npos
                       ? "" : "(the runner stopped waiting for an answer)";
  return Summarize(std::move(f), std::move(micros));
}

// One measurement on a fresh X server (whose clipboard has no owner at first).
bool Phase(const std::string& title, int busy_processes, int count, bool idle_cost) {
  std::vector<std::unique_ptr<Process>> busy;
  for (int i = 0; i < busy_processes; ++i) {
    ProcessOptions spin;
    spin.argv = {"sh", "-c", "while :; do :; done"};
    auto [p, err] = Process::Start(spin);
    if (err) return false;
    busy.push_back(std::move(p));
  }
  auto [x, x_err] = XServer::Start();
  if (x_err) {
    std::printf("X server: %s\n", x_err.Text().c_str());
    return false;
  }
  std::printf("\n%s (load average %s at start), %d calls each\n", title.c_str(),
              LoadAverage().c_str(), count);
  std::printf("  %-44s %8s %8s %8s %8s   microseconds from delivery to reply\n", "call", "p50",
              "p90", "p99", "max");

  // The reference runs beside the runner and answers one call before each of the
  // runner's: the two are compared at the same moments, not a minute apart.
  std::unique_ptr<Host> reference = StartReference();
  if (reference == nullptr) return false;
  std::unique_ptr<Host> runner = StartRunner(*x);
  if (runner == nullptr) return false;
  if (idle_cost) {
    const pid_t pid = runner->Pid();
    const double cpu_before = CpuSeconds(pid);
    const long switches_before = MainThreadSwitches(pid);
    const auto start = std::chrono::steady_clock::now();
    // A measurement window, not a wait for a condition: the runner is left alone.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  idle runner over %.1f s: %.2f%% of a core, %.1f main-thread wake-ups/s\n",
                seconds, (CpuSeconds(pid) - cpu_before) * 100 / seconds,
                static_cast<double>(MainThreadSwitches(pid) - switches_before) / seconds);
  }
  // The reference's round trips: those beside the synchronous call first, then the rest.
  std::vector<double> beside;
  Figures reference_figures;
  reference_figures.first_answer = "[null]";
  const Figures sync = runner->Measure(kClearClient, count, *reference, beside);
  Print("reference: bare host answering inline", Summarize(reference_figures, beside));
  Print(kClearClient.name, sync);
  Print(kGetData.name + ", no owner", runner->Measure(kGetData, count, *reference, beside));
  Print(kTitle.name, runner->Measure(kTitle, count, *reference, beside));
  Print(kSetData.name, runner->Measure(kSetData, count, *reference, beside));
  Print(kGetData.name + ", owned by the runner",
        runner->Measure(kGetData, count, *reference, beside));
  if (flutter::Error err = x->SetClipboard("held by xclip")) {
    std::printf("xclip: %s\n", err.Text().c_str());
    return false;
  }
  Print(kGetData.name + ", owned by xclip", runner->Measure(kGetData, count, *reference, beside));
  Print("reference, beside every call above", Summarize(reference_figures, beside));
  Print("floor: bare xcb read of xclip's text", BareRead(*x, count));
  std::printf("  %-44s %8s %8s %8s %8s   microseconds from key press to updateEditingState\n",
              "typing one character", "p50", "p90", "p99", "max");
  Print("engine without replies: as before", Typing(*x, "without_response_handles", "", false, count));
  Print("legacy framework (empty answer)", Typing(*x, "", "legacy", false, count));
  Print("today's framework ({\"handled\":false})", Typing(*x, "", "today", false, count));
  Print("legacy framework, task-runner loop", Typing(*x, "", "legacy", true, count));
  Print("today's framework, task-runner loop", Typing(*x, "", "today", true, count));
  return true;
}

}  // namespace
}  // namespace tarnex::testing

int main(int argc, char** argv) {
  using namespace tarnex::testing;
  const int count = StartBench(argc, argv, 200);
  bool ok = Phase("machine as it is", 0, count, true);
  ok = Phase("with two busy processes more", 2, count, false) && ok;
  return ok ? 0 : 1;
}

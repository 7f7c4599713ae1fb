// Window metrics and pointer input of the real runner under Xvfb + openbox, with the
// stand-in engine recording every event: the pixel ratio that the X server's screen
// gives, with its diagnostic line, and the exact pointer events that real mouse input
// from xdotool produces (every button of the mouse), checked field by field.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/bundle.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

// The runner is started by each test: the X server differs, and the pointer must be
// parked before the window opens.
class WindowInputE2eTest : public RunnerE2eTest {
 protected:
  void SetUp() override {}

  // Starts the X server, then the runner (see StartRunner).
  void Start(const XServerOptions& options) {
    StartX(options);
    if (HasFatalFailure()) return;
    StartRunner();
  }

  // Starts the runner and waits until its window is shown and it has sent its first
  // metrics, right after which it installs its window callbacks.
  void StartRunner() {
    LaunchRunner();
    if (HasFatalFailure()) return;
    ASSERT_NE(bundle_->Record().WaitForKind("metrics"), nullptr) << bundle_->Record().Text();
  }
};

// --- Window metrics ---

struct MetricsCase {
  const char* name;
  int dpi;     // Xvfb's -dpi, on a 1920 x 1080 screen
  bool randr;  // whether the server offers RandR
  // The screen's width as the server reports it and GLFW reads it (through RandR, GLFW
  // assumes 96 dots per inch, which comes to the same at -dpi 96).
  int monitor_width_mm;
  std::string diagnostic;  // the one pixel-ratio line the runner writes, or ""
};

void PrintTo(const MetricsCase& c, std::ostream* out) { *out << c.name; }

const MetricsCase kMetricsCases[] = {
    // 1920 screen coordinates over 508 mm: 96 dpi, ratio 0.6, raised to 1.0.
    {"Dpi96", 96, true, 508,
     "tarnex: calculated pixelRatio limited to a minimum of 1.0. metrics: "
     R"({"dpi":96,"monitorWidthMm":508,"monitorWidthSc":1920,"mscpi":96,"pixelRatio":0.6,)"
     R"("ppsc":1,"windowWidthPx":800,"windowWidthSc":800})"},
    // 1920 over 169 mm: about 1.8, sent as computed.
    {"Dpi288WithoutRandr", 288, false, 169, ""},
};

class MetricsE2eTest : public WindowInputE2eTest,
                       public ::testing::WithParamInterface<MetricsCase> {};

// The width in millimetres that the X server reports for its screen.
int ScreenWidthMm(const XServer& x) {
  CommandResult r = x.Run({"xdpyinfo"});
  std::smatch m;
  if (!std::regex_search(r.out, m, std::regex(R"(\((\d+)x\d+ millimeters\))"))) return -1;
  return std::atoi(m[1].str().c_str());
}

TEST_P(MetricsE2eTest, Refreshes_SendFramebufferSizeAndRatio_DiagnosticAtMostOnce) {
  const MetricsCase& c = GetParam();
  Start({1920, 1080, c.dpi, c.randr});
  if (HasFatalFailure()) return;
  EXPECT_EQ(ScreenWidthMm(*x_), c.monitor_width_mm);

  // The framebuffer is as wide as the window under X: one pixel per screen coordinate.
  const double computed = 1920.0 / (c.monitor_width_mm / 25.4) / 160.0;
  const double ratio = computed < 1.0 ? 1.0 : computed;
  RecordReader& record = bundle_->Record();
  auto expect_metrics = [&](const Json& m, int width, int height) {
    EXPECT_EQ(NumberMember(m, "struct_size"), 32) << ToJson(m);
    EXPECT_EQ(NumberMember(m, "width"), width) << ToJson(m);
    EXPECT_EQ(NumberMember(m, "height"), height) << ToJson(m);
    EXPECT_DOUBLE_EQ(NumberMember(m, "pixel_ratio").value_or(0), ratio) << ToJson(m);
    EXPECT_EQ(BoolMember(m, "platform_thread"), true) << ToJson(m);
  };
  expect_metrics(*record.OfKind("metrics").front(), 800, 600);

  // Each new size is drawn anew, and every refresh measures again.
  const std::pair<int, int> sizes[] = {{900, 650}, {700, 500}, {800, 600}};
  for (auto [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const size_t before = record.Poll().size();
    Xdotool({"windowsize", "--sync", XServer::Hex(window_), std::to_string(width),
             std::to_string(height)});
    const bool sent = WaitUntil(
        [&, width = width, height = height] {
          const auto& entries = record.Poll();
          for (size_t i = before; i < entries.size(); ++i) {
            if (KindOf(entries[i]) == "metrics" && NumberMember(entries[i], "width") == width &&
                NumberMember(entries[i], "height") == height) {
              return true;
            }
          }
          return false;
        },
        kE2eTimeout);
    ASSERT_TRUE(sent) << record.Text();
  }
  record.Poll();
  for (const Json* m : record.OfKind("metrics")) {
    EXPECT_DOUBLE_EQ(NumberMember(*m, "pixel_ratio").value_or(0), ratio) << ToJson(m);
  }

  CloseAndCheck();
  EXPECT_EQ(app_->Stdout(),
            (c.diagnostic.empty() ? "" : c.diagnostic + "\n") + "tarnex: closing application\n");
}

INSTANTIATE_TEST_SUITE_P(Screens, MetricsE2eTest, ::testing::ValuesIn(kMetricsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Pointer input ---

// The engine interface's FlutterPointerPhase and FlutterPointerSignalKind values.
enum Phase { kUp = 1, kDown = 2, kMove = 3, kAdd = 4, kRemove = 5, kHover = 6 };
enum SignalKind { kNone = 0, kScroll = 1 };

// The mouse buttons the engine reads.
enum Button { kPrimary = 1, kSecondary = 2, kMiddle = 4, kBack = 8, kForward = 16 };

// One pointer event as the engine received it; the timestamp is checked apart.
struct Event {
  int phase = 0;
  double x = 0, y = 0;
  int signal_kind = kNone;
  double dx = 0, dy = 0;
  uint64_t timestamp = 0;
  int64_t buttons = 0;  // held

  bool SameAs(const Event& o) const {
    return phase == o.phase && x == o.x && y == o.y && signal_kind == o.signal_kind && dx == o.dx &&
           dy == o.dy && buttons == o.buttons;
  }
};

Event At(int phase, double x, double y, int64_t buttons = 0) {
  return {phase, x, y, kNone, 0, 0, 0, buttons};
}
Event Scroll(int phase, double x, double y, double dx, double dy, int64_t buttons = 0) {
  return {phase, x, y, kScroll, dx, dy, 0, buttons};
}

std::string Number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", v + 0.0);  // -0 reads as 0
  return buffer;
}

std::string Position(const Event& e) { return Number(e.x) + "," + Number(e.y); }

std::string Describe(const Event& e) {
  static const char* const kNames[] = {"cancel", "up", "down", "move", "add", "remove", "hover"};
  std::string phase = e.phase >= 0 && e.phase <= 6 ? kNames[e.phase] : std::to_string(e.phase);
  if (e.buttons != 0) phase += "[" + std::to_string(e.buttons) + "]";
  std::string deltas = Number(e.dx) + "," + Number(e.dy);
  if (e.signal_kind == kScroll) return "scroll " + phase + " " + Position(e) + " " + deltas;
  if (e.signal_kind != kNone) {
    return "signal " + std::to_string(e.signal_kind) + " " + phase + " " + Position(e) + " " +
           deltas;
  }
  return phase + " " + Position(e) + (e.dx != 0 || e.dy != 0 ? " delta " + deltas : "");
}

bool IsMotion(const Event& e) {
  return e.signal_kind == kNone && (e.phase == kHover || e.phase == kMove);
}

// |events| in short form, each run of hover or move events as one entry with its first
// and last position: X may report a move as more than one motion.
std::vector<std::string> Collapsed(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (size_t i = 0; i < events.size();) {
    size_t end = i + 1;
    while (IsMotion(events[i]) && end < events.size() && IsMotion(events[end]) &&
           events[end].phase == events[i].phase && events[end].buttons == events[i].buttons) {
      ++end;
    }
    std::string entry = Describe(events[i]);
    const Event& last = events[end - 1];
    if (last.x != events[i].x || last.y != events[i].y) entry += ".." + Position(last);
    out.push_back(entry);
    i = end;
  }
  return out;
}

uint64_t MonotonicMicros() {
  // The runner's clock: CLOCK_MONOTONIC, the same in every process on the machine; for
  // the Windows build, the performance counter, which Wine reads from CLOCK_MONOTONIC_RAW
  // (the two drift apart by tens of milliseconds within an hour).
  timespec now{};
  clock_gettime(TheRunnerBuild().windows ? CLOCK_MONOTONIC_RAW : CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

struct Step {
  std::string name;
  std::vector<std::string> input;  // xdotool arguments
  std::vector<Event> events;       // what the runner sends for it
};

class PointerE2eTest : public WindowInputE2eTest {
 protected:
  // The pointer events recorded so far, in order.
  std::vector<Event> Events() {
    std::vector<Event> out;
    RecordReader& record = bundle_->Record();
    record.Poll();
    for (const Json* call : record.OfKind("pointer")) {
      const Json* events = Member(*call, "events");
      if (events == nullptr || !events->IsArray()) continue;
      for (const Json& e : events->GetArray()) {
        const Json* timestamp = Member(e, "timestamp");
        out.push_back({static_cast<int>(NumberMember(e, "phase").value_or(-1)),
                       NumberMember(e, "x").value_or(-1), NumberMember(e, "y").value_or(-1),
                       static_cast<int>(NumberMember(e, "signal_kind").value_or(-1)),
                       NumberMember(e, "scroll_delta_x").value_or(-1),
                       NumberMember(e, "scroll_delta_y").value_or(-1),
                       timestamp != nullptr && timestamp->IsUint64() ? timestamp->GetUint64() : 0,
                       static_cast<int64_t>(NumberMember(e, "buttons").value_or(-1))});
      }
    }
    return out;
  }

  // What every pointer call must carry besides the fields Events() reads.
  void ExpectEveryCallWellFormed() {
    for (const Json* call : bundle_->Record().OfKind("pointer")) {
      EXPECT_EQ(BoolMember(*call, "platform_thread"), true) << ToJson(call);
      // The runner hands the engine one event at a time.
      EXPECT_EQ(NumberMember(*call, "count"), 1) << ToJson(call);
      const Json* events = Member(*call, "events");
      ASSERT_TRUE(events != nullptr && events->IsArray() && events->Size() == 1) << ToJson(call);
      const Json& e = (*events)[0];
      // The struct with device_kind and buttons: every event is the mouse's.
      EXPECT_EQ(NumberMember(e, "struct_size"), 80) << ToJson(e);
      EXPECT_EQ(NumberMember(e, "device_kind"), 1) << ToJson(e);
      EXPECT_EQ(NumberMember(e, "device"), 0) << ToJson(e);
    }
  }

  // Gives |step|'s input and waits for its last event. Checks that this event was
  // stamped between the input and its arrival in microseconds of the monotonic clock.
  void Run(const Step& step) {
    SCOPED_TRACE(step.name);
    const size_t begin = Events().size();
    const uint64_t before = MonotonicMicros();
    Xdotool(step.input);
    if (HasFatalFailure() || step.events.empty())
      return;  // what comes next shows that nothing came
    const Event& awaited = step.events.back();
    size_t at = 0;
    std::vector<Event> events;
    bool seen = WaitUntil(
        [&] {
          events = Events();
          for (at = begin; at < events.size(); ++at) {
            if (events[at].SameAs(awaited)) return true;
          }
          return false;
        },
        kE2eTimeout);
    const uint64_t after = MonotonicMicros();
    ASSERT_TRUE(seen) << "no " << Describe(awaited) << "; sent so far:\n"
                      << ::testing::PrintToString(Collapsed(events));
    EXPECT_TRUE(before <= events[at].timestamp && events[at].timestamp <= after)
        << Describe(awaited) << " stamped " << events[at].timestamp << ", outside [" << before
        << ", " << after << "] (microseconds on the monotonic clock)";
  }
};

TEST_F(PointerE2eTest, MouseSession_SendsExactlyTheEventsOfEachInput) {
  // The pointer stays outside the window until the session begins, so that the window
  // does not open under it and receive an enter of its own.
  StartX();
  if (HasFatalFailure()) return;
  Xdotool({"mousemove", "0", "0"});
  StartRunner();
  if (HasFatalFailure()) return;
  const std::string w = XServer::Hex(window_);
  // Room to the right of the window: 850 is outside it and still on the screen.
  Xdotool({"windowmove", "--sync", w, "100", "100"});

  auto move_to = [&](int x, int y) {
    return std::vector<std::string>{"mousemove", "--window", w, std::to_string(x),
                                    std::to_string(y)};
  };
  // Positions are window coordinates; X gives one pixel per screen coordinate.
  const std::vector<Step> steps = {
      {"enter", move_to(100, 100), {At(kAdd, 100, 100), At(kHover, 100, 100)}},
      {"hover", move_to(150, 120), {At(kHover, 150, 120)}},
      {"press the left button", {"mousedown", "1"}, {At(kDown, 150, 120, kPrimary)}},
      {"drag", move_to(300, 250), {At(kMove, 300, 250, kPrimary)}},
      // Another button while one is held changes only the buttons.
      {"right button while dragging",
       {"click", "3"},
       {At(kMove, 300, 250, kPrimary | kSecondary), At(kMove, 300, 250, kPrimary)}},
      {"wheel towards the user while dragging",
       {"click", "5"},
       {Scroll(kMove, 300, 250, 0, 50, kPrimary)}},
      {"release", {"mouseup", "1"}, {At(kUp, 300, 250)}},
      {"hover again", move_to(320, 260), {At(kHover, 320, 260)}},
      {"wheel away from the user, then towards",
       {"click", "4", "click", "5"},
       {Scroll(kHover, 320, 260, 0, -50), Scroll(kHover, 320, 260, 0, 50)}},
      {"wheel left, then right",
       {"click", "6", "click", "7"},
       {Scroll(kHover, 320, 260, -50, 0), Scroll(kHover, 320, 260, 50, 0)}},
      {"right click, then middle click",
       {"click", "3", "click", "2"},
       {At(kDown, 320, 260, kSecondary), At(kUp, 320, 260), At(kDown, 320, 260, kMiddle),
        At(kUp, 320, 260)}},
      // X's buttons 8 and 9 are the side buttons, GLFW's 4 and 5.
      {"back, then forward",
       {"click", "8", "click", "9"},
       {At(kDown, 320, 260, kBack), At(kUp, 320, 260), At(kDown, 320, 260, kForward),
        At(kUp, 320, 260)}},
      {"left and right held, left released first",
       {"mousedown", "1", "mousedown", "3", "mouseup", "1", "mouseup", "3"},
       {At(kDown, 320, 260, kPrimary), At(kMove, 320, 260, kPrimary | kSecondary),
        At(kMove, 320, 260, kSecondary), At(kUp, 320, 260)}},
      {"right and left held, right released first",
       {"mousedown", "3", "mousedown", "1", "mouseup", "3", "mouseup", "1"},
       {At(kDown, 320, 260, kSecondary), At(kMove, 320, 260, kPrimary | kSecondary),
        At(kMove, 320, 260, kPrimary), At(kUp, 320, 260)}},
      {"leave", move_to(850, 300), {At(kRemove, 850, 300)}},
      {"enter again", move_to(400, 300), {At(kAdd, 400, 300), At(kHover, 400, 300)}},
      {"press again", {"mousedown", "1"}, {At(kDown, 400, 300, kPrimary)}},
      // The held button keeps the pointer grabbed: the pointer stays added, and its
      // moves outside the window keep coming as X reports them.
      {"drag out of the window", move_to(850, 300), {At(kMove, 850, 300, kPrimary)}},
      // Coming back while held is no new entry: no add, no hover.
      {"drag back in", move_to(500, 300), {At(kMove, 500, 300, kPrimary)}},
      {"release inside", {"mouseup", "1"}, {At(kUp, 500, 300)}},
      {"press once more", {"mousedown", "1"}, {At(kDown, 500, 300, kPrimary)}},
      {"drag out again", move_to(850, 300), {At(kMove, 850, 300, kPrimary)}},
      // The pointer left while held: its remove comes after the release.
      {"release outside", {"mouseup", "1"}, {At(kUp, 850, 300), At(kRemove, 850, 300)}},
      {"enter after the release outside",
       move_to(400, 300),
       {At(kAdd, 400, 300), At(kHover, 400, 300)}},
      // The right button holds the pointer as the left one does.
      {"press the right button", {"mousedown", "3"}, {At(kDown, 400, 300, kSecondary)}},
      {"right-button drag out", move_to(850, 300), {At(kMove, 850, 300, kSecondary)}},
      {"right-button drag back in", move_to(450, 300), {At(kMove, 450, 300, kSecondary)}},
      {"release the right button inside", {"mouseup", "3"}, {At(kUp, 450, 300)}},
      {"hover after the right-button drag", move_to(460, 300), {At(kHover, 460, 300)}},
  };

  const uint64_t start = MonotonicMicros();
  std::vector<Event> expected;
  for (const Step& step : steps) {
    Run(step);
    if (HasFatalFailure()) break;
    expected.insert(expected.end(), step.events.begin(), step.events.end());
  }
  const uint64_t end = MonotonicMicros();

  const std::vector<Event> events = Events();
  EXPECT_EQ(Collapsed(events), Collapsed(expected));
  ExpectEveryCallWellFormed();
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_GE(events[i].timestamp, start) << i << ": " << Describe(events[i]);
    EXPECT_LE(events[i].timestamp, end) << i << ": " << Describe(events[i]);
    if (i > 0) {
      EXPECT_GE(events[i].timestamp, events[i - 1].timestamp) << i << ": " << Describe(events[i]);
    }
  }
}

}  // namespace
}  // namespace tarnex::testing

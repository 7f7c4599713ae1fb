#include "tarnex/shell/window_manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace flutter {
namespace {

using namespace embedder;

struct RatioCase {
  const char* name;
  WindowMeasurements m;
  double forced;
  double want_ratio;
  double want_ppsc;
  std::vector<std::string> want_lines;
};

const char* const limit_line =
    "tarnex: calculated pixelRatio limited to a minimum of 1.0. metrics: "
    "{\"dpi\":96,\"monitorWidthMm\":508,\"monitorWidthSc\":1920,\"mscpi\":96,"
    "\"pixelRatio\":0.6,\"ppsc\":1,\"windowWidthPx\":800,\"windowWidthSc\":800}";
const char* const zero_width_line =
    "tarnex: Cannot calculate pixelsPerScreenCoordinate for zero-width window.";

TEST(WindowManager, PixelRatio) {
  const double hi_dpi = 3840.0 / (344.0 / 25.4) / 160.0;
  const RatioCase cases[] = {
      {"96 dpi raised to 1.0 with the metrics line",
       {800, 600, 800, true, true, 1920, 508},
       0,
       1.0,
       1,
       {limit_line}},
      {"3840 over 344 mm sent unrounded", {800, 600, 800, true, true, 3840, 344}, 0, hi_dpi, 1, {}},
      {"framebuffer twice the window",
       {1600, 1200, 800, true, true, 3840, 344},
       0,
       2 * hi_dpi,
       2,
       {}},
      {"forced ratio wins", {1600, 1200, 800, true, true, 1920, 508}, 1.5, 1.5, 2, {}},
      {"0 mm", {800, 600, 800, true, true, 1920, 0}, 0, 1.0, 1, {}},
      {"no monitor", {800, 600, 800, false, false, 0, 0}, 0, 1.0, 1, {}},
      {"no video mode", {800, 600, 800, true, false, 0, 0}, 0, 1.0, 1, {}},
      {"zero-width window keeps the scale",
       {0, 0, 0, true, true, 1920, 508},
       0,
       1.0,
       0,
       {zero_width_line}},
  };
  for (const RatioCase& c : cases) {
    WindowManager wm;
    std::vector<std::string> lines;
    wm.SetWriteLine([&](const std::string& l) { lines.push_back(l); });
    wm.SetForcedPixelRatio(c.forced);
    EXPECT_EQ(wm.PixelRatio(c.m), c.want_ratio) << c.name;
    EXPECT_EQ(wm.PixelsPerScreenCoordinate(), c.want_ppsc) << c.name;
    EXPECT_EQ(lines, c.want_lines) << c.name;
  }
}

TEST(WindowManager, LimitLineOnlyOnceButZeroWidthLineEveryTime) {
  WindowManager wm;
  std::vector<std::string> lines;
  wm.SetWriteLine([&](const std::string& l) { lines.push_back(l); });
  for (int i = 0; i < 3; i++) EXPECT_EQ(wm.PixelRatio({800, 600, 800, true, true, 1920, 508}), 1.0);
  EXPECT_EQ(lines, std::vector<std::string>{limit_line});

  lines.clear();
  for (int i = 0; i < 2; i++) wm.PixelRatio({0, 0, 0, true, true, 1920, 508});
  EXPECT_EQ(lines, (std::vector<std::string>{zero_width_line, zero_width_line}));
  EXPECT_EQ(wm.PixelsPerScreenCoordinate(), 1);  // kept from the earlier measurement
}

TEST(WindowManager, ForcedNaNIsSentAsIs) {
  WindowManager wm;
  wm.SetForcedPixelRatio(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(wm.PixelRatio({800, 600, 800, true, true, 1920, 508})));
}

struct Recorder {
  std::vector<PointerEvent> events;
  std::function<void(const PointerEvent&)> Sender() {
    return [this](const PointerEvent& e) { events.push_back(e); };
  }
  std::vector<PointerPhase> Phases() const {
    std::vector<PointerPhase> p;
    for (const auto& e : events) p.push_back(e.Phase);
    return p;
  }
};

TEST(WindowManager, PointerAddsBeforeTheFirstEventOfAnUnknownPointer) {
  WindowManager wm;
  wm.SetPixelsPerScreenCoordinate(2);
  Recorder r;
  wm.SendPointerEvent(r.Sender(), PointerPhaseHover, 10.5, 20);
  wm.SendPointerEvent(r.Sender(), PointerPhaseAdd, 1, 1);  // already added: nothing
  wm.SendPointerEvent(r.Sender(), PointerPhaseRemove, 3, 4);
  wm.SendPointerEvent(r.Sender(), PointerPhaseRemove, 5, 6);  // not added: add, then remove
  EXPECT_EQ(r.Phases(),
            (std::vector<PointerPhase>{PointerPhaseAdd, PointerPhaseHover, PointerPhaseRemove,
                                       PointerPhaseAdd, PointerPhaseRemove}));
  EXPECT_EQ(r.events[0].X, 21);
  EXPECT_EQ(r.events[0].Y, 40);
  // The implicit add carries the reading of the event it precedes.
  EXPECT_EQ(r.events[0].Timestamp, r.events[1].Timestamp);
  EXPECT_EQ(r.events[3].Timestamp, r.events[4].Timestamp);
  EXPECT_FALSE(wm.PointerCurrentlyAdded());
  for (const auto& e : r.events) {
    EXPECT_EQ(e.SignalKind, PointerSignalKindNone);
    EXPECT_EQ(e.ScrollDeltaX, 0);
    EXPECT_EQ(e.ScrollDeltaY, 0);
  }
}

TEST(WindowManager, ScrollCarriesThePhaseAndNeverAdds) {
  WindowManager wm;
  wm.SetPixelsPerScreenCoordinate(1);
  Recorder r;
  wm.SendPointerEventScroll(r.Sender(), 5, 6, 0, -50);
  wm.SetPointerPhase(PointerPhaseMove);
  wm.SendPointerEventScroll(r.Sender(), 5, 6, 50, 0);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].Phase, PointerPhaseHover);
  EXPECT_EQ(r.events[0].SignalKind, PointerSignalKindScroll);
  EXPECT_EQ(r.events[0].ScrollDeltaY, -50);
  EXPECT_EQ(r.events[1].Phase, PointerPhaseMove);
  EXPECT_EQ(r.events[1].ScrollDeltaX, 50);
  EXPECT_FALSE(wm.PointerCurrentlyAdded());
}

}  // namespace
}  // namespace flutter

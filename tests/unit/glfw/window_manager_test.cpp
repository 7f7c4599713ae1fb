#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tarnex/glfw.hpp"

namespace flutter {
namespace {

using namespace embedder;

struct ratioCase {
  const char* name;
  windowMeasurements m;
  double forced;
  double wantRatio;
  double wantPPSC;
  std::vector<std::string> wantLines;
};

const char* const limitLine =
    "tarnex: calculated pixelRatio limited to a minimum of 1.0. metrics: "
    "{\"dpi\":96,\"monitorWidthMm\":508,\"monitorWidthSc\":1920,\"mscpi\":96,"
    "\"pixelRatio\":0.6,\"ppsc\":1,\"windowWidthPx\":800,\"windowWidthSc\":800}";
const char* const zeroWidthLine =
    "tarnex: Cannot calculate pixelsPerScreenCoordinate for zero-width window.";

TEST(WindowManager, PixelRatio) {
  const double hiDPI = 3840.0 / (344.0 / 25.4) / 160.0;
  const ratioCase cases[] = {
      {"96 dpi raised to 1.0 with the metrics line",
       {800, 600, 800, true, true, 1920, 508},
       0,
       1.0,
       1,
       {limitLine}},
      {"3840 over 344 mm sent unrounded", {800, 600, 800, true, true, 3840, 344}, 0, hiDPI, 1, {}},
      {"framebuffer twice the window",
       {1600, 1200, 800, true, true, 3840, 344},
       0,
       2 * hiDPI,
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
       {zeroWidthLine}},
  };
  for (const ratioCase& c : cases) {
    windowManager wm;
    std::vector<std::string> lines;
    wm.writeLine = [&](const std::string& l) { lines.push_back(l); };
    wm.forcedPixelRatio = c.forced;
    EXPECT_EQ(wm.pixelRatio(c.m), c.wantRatio) << c.name;
    EXPECT_EQ(wm.pixelsPerScreenCoordinate, c.wantPPSC) << c.name;
    EXPECT_EQ(lines, c.wantLines) << c.name;
  }
}

TEST(WindowManager, LimitLineOnlyOnceButZeroWidthLineEveryTime) {
  windowManager wm;
  std::vector<std::string> lines;
  wm.writeLine = [&](const std::string& l) { lines.push_back(l); };
  for (int i = 0; i < 3; i++) EXPECT_EQ(wm.pixelRatio({800, 600, 800, true, true, 1920, 508}), 1.0);
  EXPECT_EQ(lines, std::vector<std::string>{limitLine});

  lines.clear();
  for (int i = 0; i < 2; i++) wm.pixelRatio({0, 0, 0, true, true, 1920, 508});
  EXPECT_EQ(lines, (std::vector<std::string>{zeroWidthLine, zeroWidthLine}));
  EXPECT_EQ(wm.pixelsPerScreenCoordinate, 1);  // kept from the earlier measurement
}

TEST(WindowManager, ForcedNaNIsSentAsIs) {
  windowManager wm;
  wm.forcedPixelRatio = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(wm.pixelRatio({800, 600, 800, true, true, 1920, 508})));
}

struct recorder {
  std::vector<PointerEvent> events;
  std::function<void(const PointerEvent&)> sender() {
    return [this](const PointerEvent& e) { events.push_back(e); };
  }
  std::vector<PointerPhase> phases() const {
    std::vector<PointerPhase> p;
    for (const auto& e : events) p.push_back(e.Phase);
    return p;
  }
};

TEST(WindowManager, PointerAddsBeforeTheFirstEventOfAnUnknownPointer) {
  windowManager wm;
  wm.pixelsPerScreenCoordinate = 2;
  recorder r;
  wm.sendPointerEvent(r.sender(), PointerPhaseHover, 10.5, 20);
  wm.sendPointerEvent(r.sender(), PointerPhaseAdd, 1, 1);  // already added: nothing
  wm.sendPointerEvent(r.sender(), PointerPhaseRemove, 3, 4);
  wm.sendPointerEvent(r.sender(), PointerPhaseRemove, 5, 6);  // not added: add, then remove
  EXPECT_EQ(r.phases(),
            (std::vector<PointerPhase>{PointerPhaseAdd, PointerPhaseHover, PointerPhaseRemove,
                                       PointerPhaseAdd, PointerPhaseRemove}));
  EXPECT_EQ(r.events[0].X, 21);
  EXPECT_EQ(r.events[0].Y, 40);
  // The implicit add carries the reading of the event it precedes.
  EXPECT_EQ(r.events[0].Timestamp, r.events[1].Timestamp);
  EXPECT_EQ(r.events[3].Timestamp, r.events[4].Timestamp);
  EXPECT_FALSE(wm.pointerCurrentlyAdded);
  for (const auto& e : r.events) {
    EXPECT_EQ(e.SignalKind, PointerSignalKindNone);
    EXPECT_EQ(e.ScrollDeltaX, 0);
    EXPECT_EQ(e.ScrollDeltaY, 0);
  }
}

TEST(WindowManager, ScrollCarriesThePhaseAndNeverAdds) {
  windowManager wm;
  wm.pixelsPerScreenCoordinate = 1;
  recorder r;
  wm.sendPointerEventScroll(r.sender(), 5, 6, 0, -50);
  wm.pointerPhase = PointerPhaseMove;
  wm.sendPointerEventScroll(r.sender(), 5, 6, 50, 0);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].Phase, PointerPhaseHover);
  EXPECT_EQ(r.events[0].SignalKind, PointerSignalKindScroll);
  EXPECT_EQ(r.events[0].ScrollDeltaY, -50);
  EXPECT_EQ(r.events[1].Phase, PointerPhaseMove);
  EXPECT_EQ(r.events[1].ScrollDeltaX, 50);
  EXPECT_FALSE(wm.pointerCurrentlyAdded);
}

}  // namespace
}  // namespace flutter

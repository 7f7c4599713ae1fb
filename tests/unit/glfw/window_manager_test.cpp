/*
 * Checks how window measurements become a pixel ratio and how mouse input becomes the engine's
 * pointer events. The ratio tests compare the returned ratio, the scale the manager keeps and the
 * lines it logs. The pointer tests run scripted or random inputs through Feed, whose sender passes
 * each event to EngineTable, a model of the engine's per-device state that remembers the first
 * broken rule. The manager's own added and down flags must then agree with that model. Recorder
 * keeps whole events instead, for the checks of positions, timestamps and scroll deltas. A manager
 * carries state from one call to the next, so independent cases each get a new one.
 */
#include "tarnex/shell/window_manager.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace flutter {
namespace {

using namespace embedder;

// One row of the ratio table. A forced value of 0 means that no ratio is forced: such rows expect
// no complaint, while -2 is reported and ignored. The expected lines are the complete log, so an
// empty list means silence.
struct RatioCase {
  const char* name;
  // In the rows the values stand for the framebuffer's width and height in pixels, the window's
  // width in screen coordinates, whether there is a monitor, whether it has a video mode, and the
  // monitor's width in screen coordinates and in millimetres.
  WindowMeasurements m;
  double forced;
  double want_ratio;
  double want_ppsc;
  std::vector<std::string> want_lines;
};

// 508 mm are 20 inches, so 1920 / 20 = 96 per inch. At one pixel per screen coordinate that stays
// 96 dpi, and 96 / 160 = 0.6, which is below the minimum of 1.0.
const char* const limit_line =
    "tarnex: calculated pixelRatio limited to a minimum of 1.0. metrics: "
    "{\"dpi\":96,\"monitorWidthMm\":508,\"monitorWidthSc\":1920,\"mscpi\":96,"
    "\"pixelRatio\":0.6,\"ppsc\":1,\"windowWidthPx\":800,\"windowWidthSc\":800}";
// A framebuffer of 0 pixels over a window 800 wide gives a scale of 0, which makes both the dpi
// and the ratio 0 although the monitor itself is dense.
const char* const limit_line_no_pixels =
    "tarnex: calculated pixelRatio limited to a minimum of 1.0. metrics: "
    "{\"dpi\":0,\"monitorWidthMm\":344,\"monitorWidthSc\":3840,\"mscpi\":283.5348837209302,"
    "\"pixelRatio\":0,\"ppsc\":0,\"windowWidthPx\":0,\"windowWidthSc\":800}";
const char* const zero_width_line =
    "tarnex: Cannot calculate pixelsPerScreenCoordinate for zero-width window.";

TEST(WindowManager, PixelRatio) {
  // 344 mm are about 13.54 inches, so 3840 gives about 283.5 per inch and a ratio of about 1.772.
  // The ratios are compared for exact equality, so the formula is written out here instead of a
  // rounded number.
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
      {"window without pixels",
       {0, 0, 800, true, true, 3840, 344},
       0,
       1.0,
       0,
       {limit_line_no_pixels}},
      {"forced NaN falls back to the computed ratio",
       {800, 600, 800, true, true, 3840, 344},
       std::numeric_limits<double>::quiet_NaN(),
       hi_dpi,
       1,
       {"tarnex: ignoring the forced pixel ratio NaN, which is not a finite number above zero; "
        "the computed one is sent."}},
      {"forced infinity falls back",
       {800, 600, 800, true, true, 3840, 344},
       std::numeric_limits<double>::infinity(),
       hi_dpi,
       1,
       {"tarnex: ignoring the forced pixel ratio +Inf, which is not a finite number above zero; "
        "the computed one is sent."}},
      {"forced negative falls back",
       {800, 600, 800, false, false, 0, 0},
       -2,
       1.0,
       1,
       {"tarnex: ignoring the forced pixel ratio -2, which is not a finite number above zero; "
        "the computed one is sent."}},
  };
  // Each row gets a new manager, because the scale and the fact that the limit line was already
  // logged both outlast a call.
  for (const RatioCase& c : cases) {
    WindowManager wm;
    std::vector<std::string> lines;
    // The writer is installed before the forced ratio is set, so a complaint about that ratio is
    // captured whichever call logs it.
    wm.SetWriteLine([&](const std::string& l) { lines.push_back(l); });
    wm.SetForcedPixelRatio(c.forced);
    EXPECT_EQ(wm.PixelRatio(c.m), c.want_ratio) << c.name;
    // Read after PixelRatio, which measures the scale even when a forced ratio wins: 1600 / 800 =
    // 2 with 1.5 forced. A zero-width window cannot be measured and leaves the new manager's 0.
    EXPECT_EQ(wm.PixelsPerScreenCoordinate(), c.want_ppsc) << c.name;
    EXPECT_EQ(lines, c.want_lines) << c.name;
  }
}

// A single manager is used throughout, since what it remembers between calls is the point of the
// test.
TEST(WindowManager, LimitLineOnlyOnceButZeroWidthLineEveryTime) {
  WindowManager wm;
  std::vector<std::string> lines;
  wm.SetWriteLine([&](const std::string& l) { lines.push_back(l); });
  // The computed 0.6 is raised to 1.0 on all three calls, but only the first one logs the metrics.
  for (int i = 0; i < 3; i++) EXPECT_EQ(wm.PixelRatio({800, 600, 800, true, true, 1920, 508}), 1.0);
  EXPECT_EQ(lines, std::vector<std::string>{limit_line});

  lines.clear();
  for (int i = 0; i < 2; i++) wm.PixelRatio({0, 0, 0, true, true, 1920, 508});
  EXPECT_EQ(lines, (std::vector<std::string>{zero_width_line, zero_width_line}));
  EXPECT_EQ(wm.PixelsPerScreenCoordinate(), 1);  // kept from the earlier measurement
}

// Combines every unusable forced ratio with windows that cannot be measured or give extreme
// values, such as a mode width of 0 or a monitor of -3 mm. An answer of NaN, infinity, zero or
// less fails.
TEST(WindowManager, RatioSentIsAlwaysFiniteAndAboveZero) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), -1, 0};
  const WindowMeasurements windows[] = {
      {800, 600, 800, true, true, 1920, 508}, {0, 0, 0, true, true, 1920, 508},
      {0, 0, 800, true, true, 1920, 508},     {0, 0, 0, false, false, 0, 0},
      {800, 600, 800, true, true, 0, 508},    {800, 600, 800, true, true, 1920, -3}};
  for (double forced : bad) {
    for (const WindowMeasurements& m : windows) {
      WindowManager wm;
      // The log lines do not matter here, so the writer discards them.
      wm.SetWriteLine([](const std::string&) {});
      wm.SetForcedPixelRatio(forced);
      const double ratio = wm.PixelRatio(m);
      EXPECT_TRUE(std::isfinite(ratio) && ratio > 0) << forced << " " << m.width << ": " << ratio;
    }
  }
}

// GLFW's pointer input, as the callbacks hand it on.
// Press and Release are the left button's; the right one has its own.
enum Input { Enter, Leave, MoveIn, MoveOut, Press, Release, Scroll, PressRight, ReleaseRight };

// The engine's per-device table, as the engine checks each event, with the buttons a
// mouse event must carry for its phase: the first breach, or an empty text.
struct EngineTable {
  // The two flags are the whole state of the one mouse. A new table knows no pointer, as a new
  // manager has sent none.
  bool added = false;
  bool down = false;
  std::string breach;

  void Apply(const PointerEvent& e) {
    // Only the first breach is kept, since later ones may merely follow from it. The flags are
    // still updated after a breach.
    auto fail = [&](const char* why) {
      if (breach.empty()) breach = why;
    };
    // A signal event skips the phase and button rules and leaves down alone, so a scroll during a
    // drag neither starts nor ends it.
    if (e.SignalKind != PointerSignalKindNone) {
      added = true;  // the engine adds an unknown pointer for a signal itself
      return;
    }
    // A down carries the buttons held after the press and a move those still held, so neither may
    // carry zero.
    if ((e.Phase == PointerPhaseDown || e.Phase == PointerPhaseMove) && e.Buttons == 0) {
      fail("down or move without a button");
    }
    // The up belongs to the last button released, so no button may remain in it.
    if ((e.Phase == PointerPhaseHover || e.Phase == PointerPhaseUp) && e.Buttons != 0) {
      fail("hover or up with a button held");
    }
    switch (e.Phase) {
      case PointerPhaseAdd:
        if (added) fail("add while added");
        added = true;
        break;
      case PointerPhaseRemove:
        if (!added) fail("remove while not added");
        // Removing clears down as well. The table does not object to a remove while down; it only
        // demands that the pointer was added.
        added = down = false;
        break;
      case PointerPhaseHover:
        if (down) fail("hover while down");
        // A hover may introduce an unknown pointer, so a missing add is no breach here. The
        // expected texts of the cases are what demand the explicit add.
        added = true;
        break;
      case PointerPhaseDown:
        if (down) fail("down while down");
        added = down = true;
        break;
      case PointerPhaseMove:
      case PointerPhaseUp:
      case PointerPhaseCancel:
        // Move, up and cancel continue a press, so both flags must be set. Up and cancel end the
        // press but leave the pointer added, and it still needs a remove when it leaves the
        // window.
        if (!added || !down) fail("move, up or cancel while not added and down");
        if (e.Phase != PointerPhaseMove) down = false;
        break;
      default:
        fail("unknown phase");
    }
  }
};

// Feeds |inputs| to a window manager; returns the events sent as words ("add",
// "hover", ..., "scroll-move"; with |buttons|, each followed by the buttons held, as in
// "down/2") and checks them against the engine's table.
std::string Feed(WindowManager& wm, const std::vector<Input>& inputs, EngineTable* table,
                 bool buttons = false) {
  // The phase number is the index, so the words must stay in the order of the phases, from cancel
  // at 0 to hover at 6.
  static const char* const names[] = {"cancel", "up", "down", "move", "add", "remove", "hover"};
  std::string out;
  auto sender = [&](const PointerEvent& e) {
    table->Apply(e);
    if (!out.empty()) out += ' ';
    // A scroll has a phase of its own besides the signal: it reads "scroll-hover" with no button
    // held and "scroll-move" during a press.
    if (e.SignalKind == PointerSignalKindScroll) out += "scroll-";
    out += names[e.Phase];
    if (buttons) out += "/" + std::to_string(e.Buttons);
  };
  for (Input input : inputs) {
    switch (input) {
      case Enter:
        wm.PointerEntered(sender, 10, 10);
        break;
      case Leave:
        // Inputs outside the window use x = 900, those inside small coordinates. The returned
        // words do not show positions, so these values never appear in an expected text.
        wm.PointerLeft(sender, 900, 10);
        break;
      case MoveIn:
        wm.PointerMoved(sender, 20, 20);
        break;
      case MoveOut:
        wm.PointerMoved(sender, 900, 20);
        break;
      case Press:
        wm.PointerPressed(sender, 20, 20);
        break;
      case Release:
        wm.PointerReleased(sender, 20, 20);
        break;
      case Scroll:
        wm.PointerScrolled(sender, 20, 20, 0, 50);
        break;
      case PressRight:
        wm.PointerPressed(sender, 20, 20, PointerButtonSecondary);
        break;
      case ReleaseRight:
        wm.PointerReleased(sender, 20, 20, PointerButtonSecondary);
        break;
    }
  }
  return out;
}

// The expected text holds the words separated by single spaces; an empty text means that the
// inputs must send nothing at all.
struct FeedCase {
  const char* name;
  std::vector<Input> inputs;
  std::string want;
};

// Feeds |c|'s inputs to a new window manager and checks the events against |c.want| and
// the engine's table.
void ExpectFeed(const FeedCase& c, bool buttons) {
  WindowManager wm;
  EngineTable table;
  EXPECT_EQ(Feed(wm, c.inputs, &table, buttons), c.want) << c.name;
  EXPECT_EQ(table.breach, "") << c.name;
  // The manager's view must match what the engine would have concluded from the events alone. If
  // the two drifted apart, a later event would break a rule.
  EXPECT_EQ(wm.PointerAdded(), table.added) << c.name;
  EXPECT_EQ(wm.PointerDown(), table.down) << c.name;
}

// In the drag that ends outside, the first leave must not remove the pointer, because a button is
// held. The moves outside are still sent, and the remove follows only after the up. A release with
// nothing held and a second press of the same button send nothing.
TEST(WindowManager, PointerInputSendsExactlyThesePhases) {
  const FeedCase cases[] = {
      {"enter, hover, leave", {Enter, MoveIn, Leave}, "add hover remove"},
      {"a move without an enter adds first", {MoveIn, MoveIn}, "add hover hover"},
      {"a second enter sends nothing", {Enter, Enter, MoveIn}, "add hover"},
      {"click", {Enter, Press, Release, MoveIn}, "add down up hover"},
      {"drag out, release outside (X: leave, moves, release, leave)",
       {Enter, Press, Leave, MoveOut, MoveOut, Release, Leave},
       "add down move move up remove"},
      {"release outside before the leave is reported",
       {Enter, Press, MoveOut, Release, Leave},
       "add down move up remove"},
      {"drag out and back in",
       {Enter, Press, Leave, MoveOut, Enter, MoveIn, Release, MoveIn},
       "add down move move up hover"},
      {"re-entering while held sends no hover or add",
       {Enter, Press, Leave, Enter, MoveIn, Release},
       "add down move up"},
      {"no hover outside once released there",
       {Enter, Press, Leave, Release, MoveOut},
       "add down up remove"},
      {"enter again after a release outside",
       {Enter, Press, Leave, Release, Leave, Enter, MoveIn},
       "add down up remove add hover"},
      {"scroll while held",
       {Enter, Press, Scroll, MoveIn, Release},
       "add down scroll-move move up"},
      {"scroll while hovering", {Enter, MoveIn, Scroll}, "add hover scroll-hover"},
      {"scroll of an unknown pointer adds first",
       {Scroll, Enter, MoveIn},
       "add scroll-hover hover"},
      {"scroll after leaving", {Enter, Leave, Scroll, Enter}, "add remove add scroll-hover"},
      {"release without press, press twice", {Release, Press, Press, Release}, "add down up"},
      {"leave without enter", {Leave, MoveOut}, ""},
  };
  for (const FeedCase& c : cases) ExpectFeed(c, false);
}

// Only the first button pressed sends a down and only the last one released sends an up; changes
// in between are moves with the new set. Left then right gives down/1 and move/3, releasing left
// gives move/2, and releasing right ends with up/0.
TEST(WindowManager, SeveralButtonsMoveWhileOneStaysHeld) {
  const FeedCase cases[] = {
      {"right click", {Enter, PressRight, ReleaseRight, MoveIn}, "add/0 down/2 up/0 hover/0"},
      {"left then right, left released first",
       {Enter, Press, PressRight, MoveIn, Release, ReleaseRight},
       "add/0 down/1 move/3 move/3 move/2 up/0"},
      {"left then right, right released first",
       {Enter, Press, PressRight, ReleaseRight, Release},
       "add/0 down/1 move/3 move/1 up/0"},
      {"right-button drag out and back",
       {Enter, PressRight, Leave, MoveOut, Enter, MoveIn, ReleaseRight},
       "add/0 down/2 move/2 move/2 up/0"},
      {"right-button drag released outside",
       {Enter, PressRight, Leave, MoveOut, ReleaseRight, Leave},
       "add/0 down/2 move/2 up/0 remove/0"},
      {"a second left release changes nothing while right is held",
       {Enter, Press, PressRight, Release, Release, ReleaseRight},
       "add/0 down/1 move/3 move/2 up/0"},
      {"scroll carries the buttons", {Enter, PressRight, Scroll}, "add/0 down/2 scroll-move/2"},
  };
  for (const FeedCase& c : cases) ExpectFeed(c, true);
}

TEST(WindowManager, GlfwButtonsMapToTheEnginesBits) {
  // GLFW's left, right, middle, 4 and 5 (X11's buttons 1, 3, 2, 8 and 9); the rest are not sent.
  const PointerButtons want[] = {PointerButtonPrimary, PointerButtonSecondary,
                                 PointerButtonMiddle,  PointerButtonBack,
                                 PointerButtonForward, 0,
                                 0,                    0};
  // Covers GLFW's whole button range, 0 to 7. The last three have no engine bit and give 0.
  for (int button = 0; button < 8; ++button) {
    EXPECT_EQ(PointerButtonOfGlfw(button), want[button]) << button;
  }
  // A negative number must give 0 too, and not be used as an index or a shift.
  EXPECT_EQ(PointerButtonOfGlfw(-1), 0);
}

// Whatever order GLFW reports things in, the engine's table is never broken.
TEST(WindowManager, NoInputSequenceBreaksTheEngineTable) {
  // The seed is fixed so that a failing round comes back on the next run.
  std::mt19937 random(20240611);
  // Both bounds are included, so Enter and ReleaseRight must remain the first and last enumerators
  // for every input to be drawn.
  std::uniform_int_distribution<int> pick(Enter, ReleaseRight);
  for (int round = 0; round < 2000; ++round) {
    std::vector<Input> inputs(12);
    for (Input& input : inputs) input = static_cast<Input>(pick(random));
    WindowManager wm;
    EngineTable table;
    const std::string sent = Feed(wm, inputs, &table);
    // An assertion stops at the first failing round and prints the events sent, which would
    // otherwise be lost among 2000 rounds.
    ASSERT_EQ(table.breach, "") << sent;
    ASSERT_EQ(wm.PointerAdded(), table.added) << sent;
    ASSERT_EQ(wm.PointerDown(), table.down) << sent;
  }
}

// Keeps a copy of each event in the order sent. The sender captures this object by pointer, so the
// recorder must outlive every sender it gave out.
struct Recorder {
  std::vector<PointerEvent> events;
  PointerSender Sender() {
    return [this](const PointerEvent& e) { events.push_back(e); };
  }
};

TEST(WindowManager, PointerEventsAreScaledAndAnAddCarriesTheReadingOfItsEvent) {
  WindowManager wm;
  // Positions arrive in screen coordinates and are sent in pixels: with a scale of 2, (10.5, 20)
  // becomes (21, 40).
  wm.SetPixelsPerScreenCoordinate(2);
  Recorder r;
  wm.PointerMoved(r.Sender(), 10.5, 20);
  wm.PointerLeft(r.Sender(), 3, 4);
  wm.PointerPressed(r.Sender(), 5, 6);  // not added: add, then down
  // The five events are add and hover from the move, remove from the leave, then add and down from
  // the press.
  ASSERT_EQ(r.events.size(), 5u);
  EXPECT_EQ(r.events[0].Phase, PointerPhaseAdd);
  EXPECT_EQ(r.events[0].X, 21);
  EXPECT_EQ(r.events[0].Y, 40);
  EXPECT_EQ(r.events[2].X, 6);
  EXPECT_EQ(r.events[2].Y, 8);
  // An add is sent together with the event that made it necessary and shares its clock reading and
  // position, so the pair describes one moment.
  EXPECT_EQ(r.events[0].Timestamp, r.events[1].Timestamp);
  EXPECT_EQ(r.events[3].Timestamp, r.events[4].Timestamp);
  // Only the order is checked, since two separate calls may read the same clock value.
  EXPECT_LE(r.events[1].Timestamp, r.events[2].Timestamp);
  for (const auto& e : r.events) {
    EXPECT_EQ(e.SignalKind, PointerSignalKindNone);
    EXPECT_EQ(e.ScrollDeltaX, 0);
    EXPECT_EQ(e.ScrollDeltaY, 0);
  }
}

TEST(WindowManager, ScrollCarriesItsDeltasAndPosition) {
  WindowManager wm;
  wm.SetPixelsPerScreenCoordinate(1);
  Recorder r;
  wm.PointerScrolled(r.Sender(), 5, 6, 0, -50);
  wm.PointerPressed(r.Sender(), 5, 6);
  wm.PointerScrolled(r.Sender(), 5, 6, 50, 0);
  // The four events are add, scroll while hovering, down, and scroll while held. The first scroll
  // comes from a pointer not yet known, so the add precedes it.
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_EQ(r.events[1].Phase, PointerPhaseHover);
  EXPECT_EQ(r.events[1].SignalKind, PointerSignalKindScroll);
  EXPECT_EQ(r.events[1].X, 5);
  EXPECT_EQ(r.events[1].Y, 6);
  EXPECT_EQ(r.events[1].ScrollDeltaY, -50);
  EXPECT_EQ(r.events[3].Phase, PointerPhaseMove);
  EXPECT_EQ(r.events[3].SignalKind, PointerSignalKindScroll);
  EXPECT_EQ(r.events[3].ScrollDeltaX, 50);
  EXPECT_TRUE(wm.PointerDown()) << "a scroll changes no state";
}

}  // namespace
}  // namespace flutter

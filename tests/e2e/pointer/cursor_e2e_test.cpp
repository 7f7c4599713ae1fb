// The mouse cursor the X server shows over the runner's window after the framework's
// activateSystemCursor calls, read from the server (XFIXES) and compared with the same
// font cursors shown on a window of the test's own.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bundle.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

// Last: Xlib's macros (None, Bool, True...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace tarnex::testing {
namespace {

// A cursor's picture as the server holds it.
struct CursorPicture {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::vector<uint32_t> argb;

  bool operator==(const CursorPicture&) const = default;
  bool Transparent() const {
    for (uint32_t p : argb) {
      if ((p >> 24) != 0) return false;
    }
    return !argb.empty();
  }
};

void PrintTo(const CursorPicture& c, std::ostream* out) {
  *out << c.width << "x" << c.height << " hot " << c.xhot << "," << c.yhot
       << (c.Transparent() ? " transparent" : "");
}

class CursorE2eTest : public RunnerE2eTest {
 protected:
  void SetUp() override {
    RunnerE2eTest::SetUp();
    if (HasFatalFailure()) return;
    display_.reset(XOpenDisplay(x_->Display().c_str()));
    ASSERT_NE(display_, nullptr);
    int event_base = 0, error_base = 0;
    ASSERT_TRUE(XFixesQueryExtension(display_.get(), &event_base, &error_base));
    // The window where the server's pointer shows nothing of the runner's.
    Xdotool({"windowmove", "--sync", XServer::Hex(window_), "100", "100"});
  }

  void TearDown() override {
    display_.reset();
    RunnerE2eTest::TearDown();
  }

  // The cursor the server shows where the pointer is now.
  CursorPicture Shown() {
    CursorPicture out;
    XFixesCursorImage* image = XFixesGetCursorImage(display_.get());
    if (image == nullptr) return out;
    out = {image->width, image->height, image->xhot, image->yhot, {}};
    for (int i = 0; i < image->width * image->height; ++i) {
      out.argb.push_back(static_cast<uint32_t>(image->pixels[i]));
    }
    XFree(image);
    return out;
  }

  // The pictures of X's font cursors |shapes|, shown one after the other on a window of
  // the test's own, away from the runner's, with the pointer over it.
  std::vector<CursorPicture> FontCursorPictures(const std::vector<unsigned int>& shapes) {
    Display* d = display_.get();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // placed where asked, by no window manager
    const Window own =
        XCreateWindow(d, DefaultRootWindow(d), 1100, 900, 100, 100, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(d, own);
    XSync(d, False);
    Xdotool({"mousemove", "1150", "950"});
    const Window root = DefaultRootWindow(d);
    EXPECT_TRUE(WaitUntil(
        [&] {
          Window r = 0, child = 0;
          int rx = 0, ry = 0, wx = 0, wy = 0;
          unsigned int mask = 0;
          XQueryPointer(d, root, &r, &child, &rx, &ry, &wx, &wy, &mask);
          return child == own;
        },
        kE2eTimeout))
        << "the pointer never came over the test's window";
    std::vector<CursorPicture> out;
    for (unsigned int shape : shapes) {
      const Cursor cursor = XCreateFontCursor(d, shape);
      XDefineCursor(d, own, cursor);
      XSync(d, False);
      out.push_back(Shown());
      XFreeCursor(d, cursor);
    }
    XDestroyWindow(d, own);
    XSync(d, False);
    return out;
  }

  // Calls activateSystemCursor with |kind| from the Dart side; the answer must be an empty
  // success.
  void Activate(const std::string& kind) {
    const uint64_t id = next_call_++;
    ASSERT_FALSE(SendFromDart(
        bundle_->ControlPath(),
        DartMessage{
            .channel = "flutter/mousecursor",
            .id = id,
            .standard_call = R"({"method":"activateSystemCursor","args":{"device":0,"kind":")" +
                             kind + R"("}})"}));
    const Json* response = bundle_->Record().WaitFor(
        [id](const Json& e) { return KindOf(e) == "response" && NumberMember(e, "id") == id; });
    ASSERT_NE(response, nullptr) << "no answer to " << kind;
    // A success envelope with no result.
    EXPECT_EQ(StringMember(*response, "data"), std::string(2, '\0')) << ToJson(response);
  }

  struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  std::unique_ptr<Display, DisplayCloser> display_;
  // Ids of the Dart side's calls: well above those of the fixture's own.
  uint64_t next_call_ = 1000;
};

TEST_F(CursorE2eTest, ActivateSystemCursor_ServerShowsIBeamHandHiddenAndBack) {
  const std::vector<CursorPicture> font = FontCursorPictures({XC_left_ptr, XC_xterm, XC_hand2});
  ASSERT_EQ(font.size(), 3u);
  const CursorPicture& arrow = font[0];
  const CursorPicture& ibeam = font[1];
  const CursorPicture& hand = font[2];
  ASSERT_NE(ibeam, hand);

  Xdotool({"mousemove", "--window", XServer::Hex(window_), "200", "200"});
  // The runner's window has the pointer (GLFW on Windows sets the cursor only then).
  ASSERT_NE(bundle_->Record().WaitForKind("pointer"), nullptr);

  struct Step {
    const char* kind;
    const CursorPicture* want;  // null: hidden
  };
  const Step steps[] = {
      {"text", &ibeam}, {"click", &hand}, {"none", nullptr}, {"text", &ibeam}, {"basic", &arrow}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.kind);
    Activate(step.kind);
    if (HasFatalFailure()) return;
    CursorPicture shown;
    const bool seen = WaitUntil(
        [&] {
          shown = Shown();
          return step.want ? shown == *step.want : shown.Transparent();
        },
        kE2eTimeout);
    EXPECT_TRUE(seen) << "the server shows " << ::testing::PrintToString(shown);
  }
}

}  // namespace
}  // namespace tarnex::testing

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "tarnex/embedder/embedder.hpp"

struct GLFWwindow;

namespace flutter {

// What the refresh handler measures: the window's framebuffer and screen-coordinate
// widths and the primary monitor. Kept apart from GLFW so that the ratio can be
// computed, and tested, without a window.
struct WindowMeasurements {
  int width_px = 0;   // framebuffer width, pixels
  int height_px = 0;  // framebuffer height, pixels
  int width = 0;      // window width, screen coordinates
  bool has_monitor = false;
  bool has_mode = false;
  int mode_width = 0;        // the primary monitor's video-mode width, screen coordinates
  int monitor_width_mm = 0;  // its physical width; 0 when it does not report one
};

// Receives each pointer event built for the engine (the engine in the callbacks; a
// recorder in tests).
using PointerSender = std::function<void(const embedder::PointerEvent&)>;

// The per-window record of pixel ratio, pixel scale and pointer state. Every method
// runs on the main thread (GLFW callbacks and start-up); nothing is locked. The engine
// binding record is found through the window's user pointer (the engine cell) on
// each call, never stored here.
//
// The pointer methods turn GLFW's input into events that keep the engine's per-device
// table (added or not, down or not) valid whatever order GLFW reports things in: while
// a button is held the pointer stays added and its moves keep coming, also outside the
// window; a leave while held is kept until the last release, which then sends up and
// remove; entering while added sends nothing; every event that needs the pointer added
// is preceded by an add when it is not. Every event carries the mouse buttons held:
// down when the first goes down, move when another goes down or up while one stays
// held, up when the last is released, hover with none.
class WindowManager {
 public:
  // A ratio to send instead of the computed one; 0 = computed from the monitor. One
  // that is not a finite number above zero is ignored, with a line: computed it is.
  void SetForcedPixelRatio(double ratio);
  // Where console lines go; standard output unless a test captures them.
  void SetWriteLine(std::function<void(const std::string&)> write_line) {
    write_line_ = std::move(write_line);
  }

  // Framebuffer pixels per screen coordinate, as the last refresh measured it; pointer
  // positions are scaled by it. Tests set it directly.
  double PixelsPerScreenCoordinate() const { return pixels_per_screen_coordinate_; }
  void SetPixelsPerScreenCoordinate(double scale) { pixels_per_screen_coordinate_ = scale; }

  // The pointer state the engine was last told.
  bool PointerAdded() const { return pointer_added_; }
  bool PointerDown() const { return pointer_down_; }
  embedder::PointerButtons PointerButtonsHeld() const { return buttons_; }

  // Measures the window and the primary monitor and sends the window metrics.
  void GlfwRefreshCallback(GLFWwindow* window);

  // Updates the pixel scale from |m| and returns the ratio to send, always a finite
  // number above zero: forced, or computed at 160 dpi = 1.0 and raised to at least 1.0
  // (with a diagnostic line at most once per window manager), or 1.0 without monitor,
  // mode or physical width.
  double PixelRatio(const WindowMeasurements& m);

  // GLFW's callbacks: they read the cursor position where GLFW does not pass it and
  // send through the window's engine.
  void GlfwCursorEnterCallback(GLFWwindow* window, bool entered);
  void GlfwCursorPosCallback(GLFWwindow* window, double x, double y);
  void GlfwMouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
  void GlfwScrollCallback(GLFWwindow* window, double xoff, double yoff);

  // The same input with the position given (screen coordinates, relative to the
  // window) and the events handed to |sender|: the callbacks' logic, testable without a
  // window. Pressed/released name one button (a PointerButton* bit).
  void PointerEntered(const PointerSender& sender, double x, double y);
  void PointerLeft(const PointerSender& sender, double x, double y);
  void PointerMoved(const PointerSender& sender, double x, double y);
  void PointerPressed(const PointerSender& sender, double x, double y,
                      embedder::PointerButtons button = embedder::PointerButtonPrimary);
  void PointerReleased(const PointerSender& sender, double x, double y,
                       embedder::PointerButtons button = embedder::PointerButtonPrimary);
  // A scroll signal with deltas in pixels, with phase move while a button is held and
  // hover otherwise.
  void PointerScrolled(const PointerSender& sender, double x, double y, double x_delta,
                       double y_delta);

 private:
  void Line(const std::string& text);
  // Sends |phase| at (x, y) with the buttons held, preceded by an add (no buttons) when
  // the pointer is not added; both carry one clock reading. Updates the added and down
  // state.
  void Send(const PointerSender& sender, embedder::PointerPhase phase, double x, double y,
            embedder::PointerSignalKind signal_kind = embedder::PointerSignalKindNone,
            double x_delta = 0, double y_delta = 0);

  double forced_pixel_ratio_ = 0;
  double pixels_per_screen_coordinate_ = 0;
  bool pointer_added_ = false;
  bool pointer_down_ = false;
  embedder::PointerButtons buttons_ = 0;  // held, as the engine was last told
  // GLFW reported a leave and no enter since: no hover is sent, and a release removes.
  bool pointer_left_ = false;
  std::function<void(const std::string&)> write_line_;
  std::once_flag once_print_pixel_ratio_limit_;
};

// The engine's button for one of GLFW's mouse buttons (left, right, middle, 4 and 5);
// 0 for the others, which are not sent.
embedder::PointerButtons PointerButtonOfGlfw(int glfw_button);

// A new window manager: no pointer, every other field zero.
std::unique_ptr<WindowManager> NewWindowManager();

// Microseconds on the monotonic clock, the pointer timestamps' unit.
int64_t PointerTimestampNow();

}  // namespace flutter

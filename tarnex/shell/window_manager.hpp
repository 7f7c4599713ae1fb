#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tarnex/embedder/embedder.hpp"

struct GLFWwindow;

namespace flutter {

// What the refresh handler measures: the window's framebuffer and screen-coordinate
// widths and the primary monitor. Kept apart from GLFW so that the ratio can be
// computed, and tested, without a window.
struct WindowMeasurements {
  int width_px = 0;   // framebuffer width, pixels
  int height_px = 0;  // framebuffer height, pixels
  int width = 0;     // window width, screen coordinates
  bool has_monitor = false;
  bool has_mode = false;
  int mode_width = 0;       // the primary monitor's video-mode width, screen coordinates
  int monitor_width_mm = 0;  // its physical width; 0 when it does not report one
};

// The per-window record of pixel ratio, pixel scale and pointer state. Every method
// runs on the main thread (GLFW callbacks and start-up); nothing is locked. The engine
// binding record is found through the window's user pointer (the engine cell) on
// each call, never stored here.
class WindowManager {
 public:
  double forced_pixel_ratio = 0;  // 0 = computed from the monitor
  embedder::PointerPhase pointer_phase = embedder::PointerPhaseHover;
  double pixels_per_screen_coordinate = 0;
  bool pointer_currently_added = false;

  // Where console lines go; standard output unless a test captures them.
  std::function<void(const std::string&)> write_line;

  // Measures the window and the primary monitor and sends the window metrics.
  void GlfwRefreshCallback(GLFWwindow* window);

  // Updates pixels_per_screen_coordinate from |m| and returns the ratio to send: forced,
  // or computed at 160 dpi = 1.0 and raised to at least 1.0 (with a diagnostic line at
  // most once per window manager), or 1.0 without monitor, mode or physical width.
  double PixelRatio(const WindowMeasurements& m);

  void GlfwCursorEnterCallback(GLFWwindow* window, bool entered);
  void GlfwCursorPosCallback(GLFWwindow* window, double x, double y);
  void GlfwMouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
  void GlfwScrollCallback(GLFWwindow* window, double xoff, double yoff);

  // Sends |phase| at (x, y) in screen coordinates, adding the pointer first when the
  // engine does not know it. |sender| receives the built event (the engine in the
  // callbacks; a recorder in tests).
  void SendPointerEvent(const std::function<void(const embedder::PointerEvent&)>& sender,
                        embedder::PointerPhase phase, double x, double y);
  void SendPointerEventScroll(const std::function<void(const embedder::PointerEvent&)>& sender,
                              double x, double y, double x_delta, double y_delta);

 private:
  void line(const std::string& text);
  std::once_flag once_print_pixel_ratio_limit;
};

// A new window manager: phase hover, every other field zero.
std::unique_ptr<WindowManager> NewWindowManager();

// Microseconds on the monotonic clock, the pointer timestamps' unit.
int64_t PointerTimestampNow();

}  // namespace flutter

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

// The per-window record of pixel ratio, pixel scale and pointer state. Every method
// runs on the main thread (GLFW callbacks and start-up); nothing is locked. The engine
// binding record is found through the window's user pointer (the engine cell) on
// each call, never stored here.
class WindowManager {
 public:
  // A ratio to send instead of the computed one; 0 = computed from the monitor.
  void SetForcedPixelRatio(double ratio) { forced_pixel_ratio_ = ratio; }
  // Where console lines go; standard output unless a test captures them.
  void SetWriteLine(std::function<void(const std::string&)> write_line) {
    write_line_ = std::move(write_line);
  }

  // Framebuffer pixels per screen coordinate, as the last refresh measured it; pointer
  // positions are scaled by it. Tests set it directly.
  double PixelsPerScreenCoordinate() const { return pixels_per_screen_coordinate_; }
  void SetPixelsPerScreenCoordinate(double scale) { pixels_per_screen_coordinate_ = scale; }

  // The pointer state the engine was last told: the phase (hover, or move while a button
  // is held) and whether the pointer is added.
  embedder::PointerPhase CurrentPointerPhase() const { return pointer_phase_; }
  void SetPointerPhase(embedder::PointerPhase phase) { pointer_phase_ = phase; }
  bool PointerCurrentlyAdded() const { return pointer_currently_added_; }

  // Measures the window and the primary monitor and sends the window metrics.
  void GlfwRefreshCallback(GLFWwindow* window);

  // Updates the pixel scale from |m| and returns the ratio to send: forced,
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
  void Line(const std::string& text);

  double forced_pixel_ratio_ = 0;
  embedder::PointerPhase pointer_phase_ = embedder::PointerPhaseHover;
  double pixels_per_screen_coordinate_ = 0;
  bool pointer_currently_added_ = false;
  std::function<void(const std::string&)> write_line_;
  std::once_flag once_print_pixel_ratio_limit_;
};

// A new window manager: phase hover, every other field zero.
std::unique_ptr<WindowManager> NewWindowManager();

// Microseconds on the monotonic clock, the pointer timestamps' unit.
int64_t PointerTimestampNow();

}  // namespace flutter

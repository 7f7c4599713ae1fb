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
struct windowMeasurements {
  int widthPx = 0;   // framebuffer width, pixels
  int heightPx = 0;  // framebuffer height, pixels
  int width = 0;     // window width, screen coordinates
  bool hasMonitor = false;
  bool hasMode = false;
  int modeWidth = 0;       // the primary monitor's video-mode width, screen coordinates
  int monitorWidthMM = 0;  // its physical width; 0 when it does not report one
};

// The per-window record of pixel ratio, pixel scale and pointer state. Every method
// runs on the main thread (GLFW callbacks and start-up); nothing is locked. The engine
// binding record is found through the window's user pointer (the engine cell) on
// each call, never stored here.
class windowManager {
 public:
  double forcedPixelRatio = 0;  // 0 = computed from the monitor
  embedder::PointerPhase pointerPhase = embedder::PointerPhaseHover;
  double pixelsPerScreenCoordinate = 0;
  bool pointerCurrentlyAdded = false;

  // Where console lines go; standard output unless a test captures them.
  std::function<void(const std::string&)> writeLine;

  // Measures the window and the primary monitor and sends the window metrics.
  void glfwRefreshCallback(GLFWwindow* window);

  // Updates pixelsPerScreenCoordinate from |m| and returns the ratio to send: forced,
  // or computed at 160 dpi = 1.0 and raised to at least 1.0 (with a diagnostic line at
  // most once per window manager), or 1.0 without monitor, mode or physical width.
  double pixelRatio(const windowMeasurements& m);

  void glfwCursorEnterCallback(GLFWwindow* window, bool entered);
  void glfwCursorPosCallback(GLFWwindow* window, double x, double y);
  void glfwMouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
  void glfwScrollCallback(GLFWwindow* window, double xoff, double yoff);

  // Sends |phase| at (x, y) in screen coordinates, adding the pointer first when the
  // engine does not know it. |sender| receives the built event (the engine in the
  // callbacks; a recorder in tests).
  void sendPointerEvent(const std::function<void(const embedder::PointerEvent&)>& sender,
                        embedder::PointerPhase phase, double x, double y);
  void sendPointerEventScroll(const std::function<void(const embedder::PointerEvent&)>& sender,
                              double x, double y, double xDelta, double yDelta);

 private:
  void line(const std::string& text);
  std::once_flag oncePrintPixelRatioLimit;
};

// A new window manager: phase hover, every other field zero.
std::unique_ptr<windowManager> newWindowManager();

// Microseconds on the monotonic clock, the pointer timestamps' unit.
int64_t pointerTimestampNow();

}  // namespace flutter

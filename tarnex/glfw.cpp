/*
 * Turns GLFW's window and mouse callbacks into engine events. A refresh measures the window,
 * updates the pixel scale and sends the metrics; the mouse callbacks multiply screen coordinates
 * by that scale and send pointer events. The scale starts at 0, so positions come out as 0 until a
 * window of non-zero width has been measured. The mouse callbacks also share two pieces of state:
 * the phase that plain movement is sent with, and whether the pointer has been added.
 */
#include "tarnex/glfw.hpp"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>

#include "tarnex/plugin/json.hpp"

namespace flutter {
namespace {

// The user pointer holds the address of a cell, and the cell holds the engine; null at either
// level means there is no engine to send to.
embedder::FlutterEngine* engineOf(GLFWwindow* window) {
  auto* cell = static_cast<embedder::FlutterEngine**>(glfwGetWindowUserPointer(window));
  return cell == nullptr ? nullptr : *cell;
}

// Looks the engine up when an event is sent, not when the sender is built; without an engine the
// event is dropped.
std::function<void(const embedder::PointerEvent&)> engineSender(GLFWwindow* window) {
  return [window](const embedder::PointerEvent& event) {
    if (auto* engine = engineOf(window)) engine->SendPointerEvent(event);
  };
}

}  // namespace

std::unique_ptr<windowManager> newWindowManager() { return std::make_unique<windowManager>(); }

int64_t pointerTimestampNow() {
  // Microseconds on a monotonic clock: the unit the engine documents, and a clock that
  // never jumps, so the framework's velocities come out right.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void windowManager::line(const std::string& text) {
  if (writeLine) {
    writeLine(text);
  } else {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
}

double windowManager::pixelRatio(const windowMeasurements& m) {
  // Comes before every early return because pointer positions need the scale even when the ratio
  // is forced. A zero width keeps the previous scale and avoids dividing by zero.
  if (m.width != 0) {
    pixelsPerScreenCoordinate = static_cast<double>(m.widthPx) / static_cast<double>(m.width);
  }
  if (forcedPixelRatio != 0) return forcedPixelRatio;  // NaN is not 0 either, and is sent
  if (!m.hasMonitor || !m.hasMode || m.monitorWidthMM == 0) return 1.0;

  // Screen coordinates per inch, with 25.4 mm to the inch. A mode 1920 wide on a 508 mm monitor
  // gives 1920 / 20 = 96; a window 800 wide with a 1600-pixel framebuffer has scale 2, so dpi is
  // 192 and the ratio 1.2.
  const double mscpi =
      static_cast<double>(m.modeWidth) / (static_cast<double>(m.monitorWidthMM) / 25.4);
  if (m.width == 0) {
    line("tarnex: Cannot calculate pixelsPerScreenCoordinate for zero-width window.");
    return 1.0;
  }
  const double dpi = pixelsPerScreenCoordinate * mscpi;
  const double ratio = dpi / 160.0;
  if (ratio < 1.0) {
    std::call_once(oncePrintPixelRatioLimit, [&] {
      Record metrics{{
          {"dpi", dpi},
          {"monitorWidthMm", m.monitorWidthMM},
          {"monitorWidthSc", m.modeWidth},
          {"mscpi", mscpi},
          {"pixelRatio", ratio},
          {"ppsc", pixelsPerScreenCoordinate},
          {"windowWidthPx", m.widthPx},
          {"windowWidthSc", m.width},
      }};
      auto [json, err] = plugin::EncodeJSON(metrics);
      line("tarnex: calculated pixelRatio limited to a minimum of 1.0. metrics: " +
           (err ? err.Text() : json));
    });
    return 1.0;
  }
  return ratio;
}

void windowManager::glfwRefreshCallback(GLFWwindow* window) {
  windowMeasurements m;
  glfwGetFramebufferSize(window, &m.widthPx, &m.heightPx);
  glfwGetWindowSize(window, &m.width, nullptr);
  // Without a monitor or a video mode the fields keep their zero defaults, and pixelRatio falls
  // back to 1.0 unless a ratio is forced.
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    m.hasMonitor = true;
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
      m.hasMode = true;
      m.modeWidth = mode->width;
      glfwGetMonitorPhysicalSize(monitor, &m.monitorWidthMM, nullptr);
    }
  }
  const double ratio = pixelRatio(m);
  if (auto* engine = engineOf(window)) {
    engine->SendWindowMetricsEvent({m.widthPx, m.heightPx, ratio});
  }
}

void windowManager::sendPointerEvent(
    const std::function<void(const embedder::PointerEvent&)>& sender, embedder::PointerPhase phase,
    double x, double y) {
  // One reading for the event and the add it may need, so both carry the same time.
  const int64_t now = pointerTimestampNow();
  auto send = [&](embedder::PointerPhase p) {
    embedder::PointerEvent event;
    event.Phase = p;
    event.X = x * pixelsPerScreenCoordinate;
    event.Y = y * pixelsPerScreenCoordinate;
    event.Timestamp = now;
    sender(event);
    if (p == embedder::PointerPhaseAdd) pointerCurrentlyAdded = true;
    if (p == embedder::PointerPhaseRemove) pointerCurrentlyAdded = false;
  };
  // A second add is dropped, so the engine is not told twice of the same pointer.
  if (phase == embedder::PointerPhaseAdd) {
    if (!pointerCurrentlyAdded) send(phase);
    return;
  }
  // A press as the very first event therefore sends Add and then Down, at the same position and
  // time.
  if (!pointerCurrentlyAdded) send(embedder::PointerPhaseAdd);
  send(phase);
}

void windowManager::sendPointerEventScroll(
    const std::function<void(const embedder::PointerEvent&)>& sender, double x, double y,
    double xDelta, double yDelta) {
  embedder::PointerEvent event;
  // Carries the current phase, so scrolling during a drag is still sent as a move. The position is
  // scaled to pixels; the deltas are passed on as given.
  event.Phase = pointerPhase;
  event.X = x * pixelsPerScreenCoordinate;
  event.Y = y * pixelsPerScreenCoordinate;
  event.Timestamp = pointerTimestampNow();
  event.SignalKind = embedder::PointerSignalKindScroll;
  event.ScrollDeltaX = xDelta;
  event.ScrollDeltaY = yDelta;
  sender(event);
}

void windowManager::glfwCursorEnterCallback(GLFWwindow* window, bool entered) {
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  if (entered) {
    sendPointerEvent(engineSender(window), embedder::PointerPhaseAdd, x, y);
    pointerPhase = embedder::PointerPhaseHover;
  } else {
    sendPointerEvent(engineSender(window), embedder::PointerPhaseRemove, x, y);
  }
}

void windowManager::glfwCursorPosCallback(GLFWwindow* window, double x, double y) {
  sendPointerEvent(engineSender(window), pointerPhase, x, y);
}

void windowManager::glfwMouseButtonCallback(GLFWwindow* window, int button, int action,
                                            int /*mods*/) {
  // Other buttons must not touch pointerPhase, or releasing one would end a left-button drag.
  if (button != GLFW_MOUSE_BUTTON_LEFT) return;
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  if (action == GLFW_PRESS) {
    sendPointerEvent(engineSender(window), embedder::PointerPhaseDown, x, y);
    // Changed only after Down has gone out: cursor movement from here on is sent as Move, until
    // the release restores Hover.
    pointerPhase = embedder::PointerPhaseMove;
  } else if (action == GLFW_RELEASE) {
    sendPointerEvent(engineSender(window), embedder::PointerPhaseUp, x, y);
    pointerPhase = embedder::PointerPhaseHover;
  }
}

void windowManager::glfwScrollCallback(GLFWwindow* window, double xoff, double yoff) {
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  // GLFW reports scrolling up as positive, the opposite of the engine's sign, hence the negation:
  // a yoff of 1 becomes a delta of -50.
  sendPointerEventScroll(engineSender(window), x, y, -50.0 * xoff, -50.0 * yoff);
}

}  // namespace flutter

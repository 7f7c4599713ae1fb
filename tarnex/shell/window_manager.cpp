#include "tarnex/shell/window_manager.hpp"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>

#include "tarnex/plugin/json.hpp"

namespace flutter {
namespace {

embedder::FlutterEngine* EngineOf(GLFWwindow* window) {
  auto* cell = static_cast<embedder::FlutterEngine**>(glfwGetWindowUserPointer(window));
  return cell == nullptr ? nullptr : *cell;
}

std::function<void(const embedder::PointerEvent&)> EngineSender(GLFWwindow* window) {
  return [window](const embedder::PointerEvent& event) {
    if (auto* engine = EngineOf(window)) engine->SendPointerEvent(event);
  };
}

}  // namespace

std::unique_ptr<WindowManager> NewWindowManager() { return std::make_unique<WindowManager>(); }

int64_t PointerTimestampNow() {
  // Microseconds on a monotonic clock: the unit the engine documents, and a clock that
  // never jumps, so the framework's velocities come out right.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WindowManager::Line(const std::string& text) {
  if (write_line_) {
    write_line_(text);
  } else {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
}

double WindowManager::PixelRatio(const WindowMeasurements& m) {
  if (m.width != 0) {
    pixels_per_screen_coordinate_ = static_cast<double>(m.width_px) / static_cast<double>(m.width);
  }
  if (forced_pixel_ratio_ != 0) return forced_pixel_ratio_;  // NaN is not 0 either, and is sent
  if (!m.has_monitor || !m.has_mode || m.monitor_width_mm == 0) return 1.0;

  const double mscpi =
      static_cast<double>(m.mode_width) / (static_cast<double>(m.monitor_width_mm) / 25.4);
  if (m.width == 0) {
    Line("tarnex: Cannot calculate pixelsPerScreenCoordinate for zero-width window.");
    return 1.0;
  }
  const double dpi = pixels_per_screen_coordinate_ * mscpi;
  const double ratio = dpi / 160.0;
  if (ratio < 1.0) {
    std::call_once(once_print_pixel_ratio_limit_, [&] {
      Record metrics{{
          {"dpi", dpi},
          {"monitorWidthMm", m.monitor_width_mm},
          {"monitorWidthSc", m.mode_width},
          {"mscpi", mscpi},
          {"pixelRatio", ratio},
          {"ppsc", pixels_per_screen_coordinate_},
          {"windowWidthPx", m.width_px},
          {"windowWidthSc", m.width},
      }};
      auto [json, err] = plugin::EncodeJSON(metrics);
      Line("tarnex: calculated pixelRatio limited to a minimum of 1.0. metrics: " +
           (err ? err.Text() : json));
    });
    return 1.0;
  }
  return ratio;
}

void WindowManager::GlfwRefreshCallback(GLFWwindow* window) {
  WindowMeasurements m;
  glfwGetFramebufferSize(window, &m.width_px, &m.height_px);
  glfwGetWindowSize(window, &m.width, nullptr);
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    m.has_monitor = true;
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
      m.has_mode = true;
      m.mode_width = mode->width;
      glfwGetMonitorPhysicalSize(monitor, &m.monitor_width_mm, nullptr);
    }
  }
  const double ratio = PixelRatio(m);
  if (auto* engine = EngineOf(window)) {
    engine->SendWindowMetricsEvent({m.width_px, m.height_px, ratio});
  }
}

void WindowManager::SendPointerEvent(
    const std::function<void(const embedder::PointerEvent&)>& sender, embedder::PointerPhase phase,
    double x, double y) {
  // One reading for the event and the add it may need, so both carry the same time.
  const int64_t now = PointerTimestampNow();
  auto send = [&](embedder::PointerPhase p) {
    embedder::PointerEvent event;
    event.Phase = p;
    event.X = x * pixels_per_screen_coordinate_;
    event.Y = y * pixels_per_screen_coordinate_;
    event.Timestamp = now;
    sender(event);
    if (p == embedder::PointerPhaseAdd) pointer_currently_added_ = true;
    if (p == embedder::PointerPhaseRemove) pointer_currently_added_ = false;
  };
  if (phase == embedder::PointerPhaseAdd) {
    if (!pointer_currently_added_) send(phase);
    return;
  }
  if (!pointer_currently_added_) send(embedder::PointerPhaseAdd);
  send(phase);
}

void WindowManager::SendPointerEventScroll(
    const std::function<void(const embedder::PointerEvent&)>& sender, double x, double y,
    double x_delta, double y_delta) {
  embedder::PointerEvent event;
  event.Phase = pointer_phase_;
  event.X = x * pixels_per_screen_coordinate_;
  event.Y = y * pixels_per_screen_coordinate_;
  event.Timestamp = PointerTimestampNow();
  event.SignalKind = embedder::PointerSignalKindScroll;
  event.ScrollDeltaX = x_delta;
  event.ScrollDeltaY = y_delta;
  sender(event);
}

void WindowManager::GlfwCursorEnterCallback(GLFWwindow* window, bool entered) {
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  if (entered) {
    SendPointerEvent(EngineSender(window), embedder::PointerPhaseAdd, x, y);
    pointer_phase_ = embedder::PointerPhaseHover;
  } else {
    SendPointerEvent(EngineSender(window), embedder::PointerPhaseRemove, x, y);
  }
}

void WindowManager::GlfwCursorPosCallback(GLFWwindow* window, double x, double y) {
  SendPointerEvent(EngineSender(window), pointer_phase_, x, y);
}

void WindowManager::GlfwMouseButtonCallback(GLFWwindow* window, int button, int action,
                                            int /*mods*/) {
  if (button != GLFW_MOUSE_BUTTON_LEFT) return;
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  if (action == GLFW_PRESS) {
    SendPointerEvent(EngineSender(window), embedder::PointerPhaseDown, x, y);
    pointer_phase_ = embedder::PointerPhaseMove;
  } else if (action == GLFW_RELEASE) {
    SendPointerEvent(EngineSender(window), embedder::PointerPhaseUp, x, y);
    pointer_phase_ = embedder::PointerPhaseHover;
  }
}

void WindowManager::GlfwScrollCallback(GLFWwindow* window, double xoff, double yoff) {
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  SendPointerEventScroll(EngineSender(window), x, y, -50.0 * xoff, -50.0 * yoff);
}

}  // namespace flutter

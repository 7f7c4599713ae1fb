#include "tarnex/shell/window_manager.hpp"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "tarnex/plugin/json.hpp"

namespace flutter {
namespace {

embedder::FlutterEngine* EngineOf(GLFWwindow* window) {
  auto* cell = static_cast<embedder::FlutterEngine**>(glfwGetWindowUserPointer(window));
  return cell == nullptr ? nullptr : *cell;
}

PointerSender EngineSender(GLFWwindow* window) {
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

void WindowManager::SetForcedPixelRatio(double ratio) {
  // The engine refuses a ratio at or below zero, and one that is not a number or
  // infinite breaks the framework's layout.
  if (ratio != 0 && !(std::isfinite(ratio) && ratio > 0)) {
    // Spelled out: C runtimes differ in how they print these.
    char text[32] = "NaN";
    if (std::isinf(ratio)) {
      std::snprintf(text, sizeof text, "%sInf", ratio > 0 ? "+" : "-");
    } else if (!std::isnan(ratio)) {
      std::snprintf(text, sizeof text, "%g", ratio);
    }
    Line(std::string("tarnex: ignoring the forced pixel ratio ") + text +
         ", which is not a finite number above zero; the computed one is sent.");
    ratio = 0;
  }
  forced_pixel_ratio_ = ratio;
}

double WindowManager::PixelRatio(const WindowMeasurements& m) {
  if (m.width != 0) {
    pixels_per_screen_coordinate_ = static_cast<double>(m.width_px) / static_cast<double>(m.width);
  }
  if (forced_pixel_ratio_ != 0) return forced_pixel_ratio_;
  if (!m.has_monitor || !m.has_mode || m.monitor_width_mm == 0) return 1.0;

  // The monitor's screen coordinates per inch, from its mode's width and physical size.
  const double monitor_coordinates_per_inch =
      static_cast<double>(m.mode_width) / (static_cast<double>(m.monitor_width_mm) / 25.4);
  if (m.width == 0) {
    Line("tarnex: Cannot calculate pixelsPerScreenCoordinate for zero-width window.");
    return 1.0;
  }
  const double dpi = pixels_per_screen_coordinate_ * monitor_coordinates_per_inch;
  const double ratio = dpi / 160.0;
  // Written so that a ratio that is not a number is raised as well.
  if (!(ratio >= 1.0)) {
    std::call_once(once_print_pixel_ratio_limit_, [&] {
      Record metrics{{
          {"dpi", dpi},
          {"monitorWidthMm", m.monitor_width_mm},
          {"monitorWidthSc", m.mode_width},
          {"mscpi", monitor_coordinates_per_inch},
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

void WindowManager::Send(const PointerSender& sender, embedder::PointerPhase phase, double x,
                         double y, embedder::PointerSignalKind signal_kind, double x_delta,
                         double y_delta) {
  embedder::PointerEvent event;
  event.X = x * pixels_per_screen_coordinate_;
  event.Y = y * pixels_per_screen_coordinate_;
  // One reading for the event and the add it may need, so both carry the same time.
  event.Timestamp = PointerTimestampNow();
  if (!pointer_added_ && phase != embedder::PointerPhaseAdd) {
    event.Phase = embedder::PointerPhaseAdd;
    sender(event);
    pointer_added_ = true;
  }
  event.Phase = phase;
  event.Buttons = buttons_;
  event.SignalKind = signal_kind;
  event.ScrollDeltaX = x_delta;
  event.ScrollDeltaY = y_delta;
  sender(event);
  if (signal_kind != embedder::PointerSignalKindNone) return;  // a signal changes no state
  switch (phase) {
    case embedder::PointerPhaseAdd:
      pointer_added_ = true;
      break;
    case embedder::PointerPhaseRemove:
      pointer_added_ = false;
      pointer_down_ = false;
      buttons_ = 0;
      break;
    case embedder::PointerPhaseDown:
      pointer_down_ = true;
      break;
    case embedder::PointerPhaseUp:
    case embedder::PointerPhaseCancel:
      pointer_down_ = false;
      break;
    default:
      break;
  }
}

void WindowManager::PointerEntered(const PointerSender& sender, double x, double y) {
  pointer_left_ = false;
  // Back in while the button is held: the pointer never stopped being added.
  if (!pointer_added_) Send(sender, embedder::PointerPhaseAdd, x, y);
}

void WindowManager::PointerLeft(const PointerSender& sender, double x, double y) {
  pointer_left_ = true;
  // While the button is held GLFW keeps reporting the pointer, outside the window too;
  // removing it now would cut the drag, so the release removes it.
  if (pointer_down_ || !pointer_added_) return;
  Send(sender, embedder::PointerPhaseRemove, x, y);
}

void WindowManager::PointerMoved(const PointerSender& sender, double x, double y) {
  if (pointer_down_) {
    Send(sender, embedder::PointerPhaseMove, x, y);
  } else if (!pointer_left_) {
    Send(sender, embedder::PointerPhaseHover, x, y);
  }
}

void WindowManager::PointerPressed(const PointerSender& sender, double x, double y,
                                   embedder::PointerButtons button) {
  if (button == 0 || (buttons_ & button) != 0) return;
  buttons_ |= button;
  // Another button while one is held changes only the buttons: the pointer stays down.
  Send(sender, pointer_down_ ? embedder::PointerPhaseMove : embedder::PointerPhaseDown, x, y);
}

void WindowManager::PointerReleased(const PointerSender& sender, double x, double y,
                                    embedder::PointerButtons button) {
  if ((buttons_ & button) == 0) return;  // a press the engine never saw
  buttons_ &= ~button;
  if (buttons_ != 0) {
    Send(sender, embedder::PointerPhaseMove, x, y);
    return;
  }
  Send(sender, embedder::PointerPhaseUp, x, y);
  if (pointer_left_) Send(sender, embedder::PointerPhaseRemove, x, y);
}

void WindowManager::PointerScrolled(const PointerSender& sender, double x, double y, double x_delta,
                                    double y_delta) {
  // The engine adds an unknown pointer for a scroll on its own; sending that add here
  // keeps this record in step with the engine's.
  Send(sender, pointer_down_ ? embedder::PointerPhaseMove : embedder::PointerPhaseHover, x, y,
       embedder::PointerSignalKindScroll, x_delta, y_delta);
}

void WindowManager::GlfwCursorEnterCallback(GLFWwindow* window, bool entered) {
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  if (entered) {
    PointerEntered(EngineSender(window), x, y);
  } else {
    PointerLeft(EngineSender(window), x, y);
  }
}

void WindowManager::GlfwCursorPosCallback(GLFWwindow* window, double x, double y) {
  PointerMoved(EngineSender(window), x, y);
}

embedder::PointerButtons PointerButtonOfGlfw(int glfw_button) {
  switch (glfw_button) {
    case GLFW_MOUSE_BUTTON_LEFT:
      return embedder::PointerButtonPrimary;
    case GLFW_MOUSE_BUTTON_RIGHT:
      return embedder::PointerButtonSecondary;
    case GLFW_MOUSE_BUTTON_MIDDLE:
      return embedder::PointerButtonMiddle;
    case GLFW_MOUSE_BUTTON_4:  // X11's button 8, the side button "back"
      return embedder::PointerButtonBack;
    case GLFW_MOUSE_BUTTON_5:
      return embedder::PointerButtonForward;
    default:
      return 0;
  }
}

void WindowManager::GlfwMouseButtonCallback(GLFWwindow* window, int button, int action,
                                            int /*mods*/) {
  const embedder::PointerButtons flag = PointerButtonOfGlfw(button);
  if (flag == 0) return;
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  if (action == GLFW_PRESS) {
    PointerPressed(EngineSender(window), x, y, flag);
  } else if (action == GLFW_RELEASE) {
    PointerReleased(EngineSender(window), x, y, flag);
  }
}

void WindowManager::GlfwScrollCallback(GLFWwindow* window, double xoff, double yoff) {
  double x = 0, y = 0;
  glfwGetCursorPos(window, &x, &y);
  PointerScrolled(EngineSender(window), x, y, -50.0 * xoff, -50.0 * yoff);
}

}  // namespace flutter

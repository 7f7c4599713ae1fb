#pragma once

// The configuration record that the options fill in and the application reads.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarnex/builtin/keyboard_shortcuts.hpp"
#include "tarnex/error.hpp"
#include "tarnex/plugin/plugin.hpp"
#include "tarnex/shell/image.hpp"

struct GLFWwindow;

namespace flutter {

struct WindowDimensions {
  int64_t width = 0;
  int64_t height = 0;
};

// In screen coordinates; 0 is no limit on that bound.
struct WindowDimensionLimits {
  int64_t min_width = 0;
  int64_t min_height = 0;
  int64_t max_width = 0;
  int64_t max_height = 0;
};

// The arguments of glfwSetWindowSizeLimits for |limits|: GLFW takes the maxima as a
// pair, set or "don't care", so a maximum of 0 next to a set one becomes a size no
// screen reaches. Empty when no bound is set.
std::optional<std::array<int, 4>> GlfwSizeLimits(const WindowDimensionLimits& limits);

// How the window is made; the constants below are its values. Any other value fails
// start-up.
struct WindowMode {
  int64_t value;
  friend constexpr bool operator==(WindowMode, WindowMode) = default;
};
inline constexpr WindowMode WindowModeDefault{0};
inline constexpr WindowMode WindowModeBorderless{1};
inline constexpr WindowMode WindowModeBorderlessFullscreen{2};

// The platform brightness the framework is told; the constants below are its values.
struct Brightness {
  int64_t value;
  friend constexpr bool operator==(Brightness, Brightness) = default;
};
inline constexpr Brightness BrightnessLight{0};
inline constexpr Brightness BrightnessDark{1};

using IconProvider = std::function<Result<std::vector<Image>>()>;
using WindowInitializer = std::function<Error(GLFWwindow*)>;

// The configuration record, private to the library: callers choose among the options.
struct Config {
  std::string flutter_assets_path;
  std::string icu_data_path;
  // The application's AOT code for an engine that runs it; empty: app.so beside the executable.
  std::string aot_library_path;
  std::vector<std::string> vm_arguments;
  WindowInitializer window_initializer_deprecated;
  IconProvider window_icon_provider;
  WindowDimensions window_initial_dimensions;
  WindowDimensionLimits window_dimension_limits;
  WindowMode window_mode = WindowModeDefault;
  double force_pixel_ratio = 0;
  KeyboardShortcuts keyboard_layout;
  // The engine gets a platform task runner, when it offers them (OptionPlatformTaskRunner).
  bool platform_task_runner = false;
  // Where the main loop writes a line per pass (OptionLoopTrace); empty for none.
  std::string loop_trace_path;
  // The user's settings sent on "flutter/settings"; unset: as the desktop says.
  std::optional<Brightness> platform_brightness;
  std::optional<bool> always_use_24_hour_format;
  std::optional<double> text_scale_factor;
  // Non-owning: plugins are process-wide objects that outlive the application.
  std::vector<Plugin*> plugins;
};

// The configuration before any option: an 800 x 600 window and the X, C, V, A shortcuts.
extern const Config default_application_config;

}  // namespace flutter

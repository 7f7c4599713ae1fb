#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnex/error.hpp"
#include "tarnex/shell/image.hpp"
#include "tarnex/plugin/binary_messenger.hpp"

struct GLFWwindow;

namespace flutter {

// A plugin: given the messenger bound to the engine during start-up, before the
// engine runs. Plugins are initialised in list order; callers' plugins come first.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // |messenger| outlives the plugin's use of it (it lives until the process ends).
  virtual Error InitPlugin(plugin::BinaryMessenger& messenger) = 0;
};

// A plugin that also wants the window; InitPluginGLFW follows its own InitPlugin at once.
class PluginGLFW : public Plugin {
 public:
  // |window| is valid until the application's teardown; main thread.
  virtual Error InitPluginGLFW(GLFWwindow* window) = 0;
};

struct WindowDimensions {
  int64_t width = 0;
  int64_t height = 0;
};

struct WindowDimensionLimits {
  int64_t min_width = 0;
  int64_t min_height = 0;
  int64_t max_width = 0;
  int64_t max_height = 0;
};

// GLFW key codes of the text-input shortcuts.
struct KeyboardShortcuts {
  int64_t Cut = 0;
  int64_t Copy = 0;
  int64_t Paste = 0;
  int64_t SelectAll = 0;
};

enum class WindowMode : int64_t {};
inline constexpr WindowMode WindowModeDefault{0};
inline constexpr WindowMode WindowModeBorderless{1};
inline constexpr WindowMode WindowModeBorderlessFullscreen{2};

using IconProvider = std::function<Result<std::vector<Image>>()>;
using WindowInitializer = std::function<Error(GLFWwindow*)>;

// The configuration record, private to the library: callers choose among the options.
struct Config {
  std::string flutter_assets_path;
  std::string icu_data_path;
  std::vector<std::string> vm_arguments;
  WindowInitializer window_initializer_deprecated;
  IconProvider window_icon_provider;
  WindowDimensions window_initial_dimensions;
  // Qualified: the fields share their types' names.
  flutter::WindowDimensionLimits window_dimension_limits;
  flutter::WindowMode window_mode = WindowModeDefault;
  double force_pixel_ratio = 0;
  KeyboardShortcuts keyboard_layout;
  // Non-owning: plugins are process-wide objects that outlive the application.
  std::vector<Plugin*> plugins;
};

extern const Config default_application_config;

// An option edits the configuration; NewApplication applies each exactly once.
using Option = std::function<void(Config&)>;

// The engine's command line: one empty string (the program-name slot), then |args|.
Option OptionVMArguments(std::vector<std::string> args);

// The initial window size in screen coordinates. Validated here, when the option is
// made: a width or height below 1 writes a line and ends the process with status 1.
Option WindowInitialDimensions(int64_t width, int64_t height);

// The provider of the window icon, called once after the window exists.
Option WindowIcon(IconProvider provider);

// Appends |plugin| to the plugin list. |plugin| must outlive the application.
Option AddPlugin(Plugin* plugin);

}  // namespace flutter

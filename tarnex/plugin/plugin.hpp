#pragma once

// The plugin contract: what the application hands a plugin while it starts up.

#include "tarnex/error.hpp"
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

}  // namespace flutter

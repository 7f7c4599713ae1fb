#include "tarnex/builtin_plugins.hpp"

namespace flutter {

std::vector<Plugin*> builtinPlugins() { return {}; }

void builtinKeyboardLayout(const KeyboardShortcuts&) {}

void builtinGLFWTasker(tasker::Tasker*) {}

void builtinKeyCallback(GLFWwindow*, int, int, int, int) {}

void builtinCharCallback(GLFWwindow*, unsigned int) {}

void builtinIconifyCallback(GLFWwindow*, bool) {}

}  // namespace flutter

#pragma once

#include <vector>

#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/shell/option.hpp"

struct GLFWwindow;

namespace flutter {

// The five built-in plugins, process-wide single instances, in the order the
// application initialises them: navigation, platform, text input, lifecycle, key events.
std::vector<Plugin*> BuiltinPlugins();

// Hands the keyboard shortcuts to the text input plugin (before the engine starts).
void BuiltinKeyboardLayout(const KeyboardShortcuts& layout);

// Hands the main-thread task queue to the platform plugin (after the engine started).
void BuiltinGLFWTasker(tasker::Tasker* glfw_tasker);

// The window callbacks the plugins serve; main thread.
void BuiltinKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
void BuiltinCharCallback(GLFWwindow* window, unsigned int codepoint);
void BuiltinIconifyCallback(GLFWwindow* window, bool iconified);

}  // namespace flutter

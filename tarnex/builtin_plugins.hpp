#pragma once

#include <vector>

#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/option.hpp"

struct GLFWwindow;

namespace flutter {

// The five built-in plugins, process-wide single instances, in the order the
// application initialises them: navigation, platform, text input, lifecycle, key events.
std::vector<Plugin*> builtinPlugins();

// Hands the keyboard shortcuts to the text input plugin (before the engine starts).
void builtinKeyboardLayout(const KeyboardShortcuts& layout);

// Hands the main-thread task queue to the platform plugin (after the engine started).
void builtinGLFWTasker(tasker::Tasker* glfwTasker);

// The window callbacks the plugins serve; main thread.
void builtinKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
void builtinCharCallback(GLFWwindow* window, unsigned int codepoint);
void builtinIconifyCallback(GLFWwindow* window, bool iconified);

}  // namespace flutter

#pragma once

// The clipboard through GLFW, where the platform has no way of its own. Main thread,
// after glfwInit.

#include <string>

#include "tarnex/error.hpp"

struct GLFWwindow;

namespace flutter {

// The clipboard's text for |window|, or GLFW's error. Immediate for text this process
// owns (GLFW keeps it) and on Windows.
Result<std::string> ReadWithGlfw(GLFWwindow* window);

// Puts |text| on the clipboard for |window|. GLFW reports a failure only through its
// error callback, so this never fails.
Error WriteWithGlfw(GLFWwindow* window, const std::string& text);

}  // namespace flutter

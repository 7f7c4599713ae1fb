#include "tarnex/desktop/glfw_clipboard.hpp"

#include <GLFW/glfw3.h>

namespace flutter {

Result<std::string> ReadWithGlfw(GLFWwindow* window) {
  // GLFW keeps the last error until it is read: drop a stale one so it is not taken for
  // this read's.
  glfwGetError(nullptr);
  // Copied before anything else touches the clipboard: GLFW's buffer is reused.
  if (const char* text = glfwGetClipboardString(window)) return {text, {}};
  const char* description = nullptr;
  glfwGetError(&description);
  return {{}, Error(description != nullptr ? description : "the clipboard holds no text")};
}

Error WriteWithGlfw(GLFWwindow* window, const std::string& text) {
  glfwSetClipboardString(window, text.c_str());
  return {};
}

}  // namespace flutter

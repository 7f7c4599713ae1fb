#include "tarnex/textinput.hpp"

namespace flutter {

textinputPlugin defaultTextinputPlugin;

Error textinputPlugin::InitPlugin(plugin::BinaryMessenger&) { return {}; }

Error textinputPlugin::InitPluginGLFW(GLFWwindow*) { return {}; }

void textinputPlugin::glfwKeyCallback(GLFWwindow*, int, int, int, int) {}

void textinputPlugin::glfwCharCallback(GLFWwindow*, unsigned int) {}

}  // namespace flutter

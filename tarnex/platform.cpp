#include "tarnex/platform.hpp"

namespace flutter {

platformPlugin defaultPlatformPlugin;

Error platformPlugin::InitPlugin(plugin::BinaryMessenger& m) {
  messenger = &m;
  return {};
}

Error platformPlugin::InitPluginGLFW(GLFWwindow* w) {
  window = w;
  return {};
}

}  // namespace flutter

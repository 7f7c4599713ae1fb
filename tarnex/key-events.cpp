#include "tarnex/key-events.hpp"

namespace flutter {

keyeventPlugin defaultKeyeventsPlugin;

Error keyeventPlugin::InitPlugin(plugin::BinaryMessenger&) { return {}; }

void keyeventPlugin::sendKeyEvent(GLFWwindow*, int, int, int, int) {}

}  // namespace flutter

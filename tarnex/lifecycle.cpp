/*
 * Reports minimising and restoring of the window to the framework as plain strings. InitPlugin
 * creates the channel and so must run before the first iconify callback.
 */
#include "tarnex/lifecycle.hpp"

#include "tarnex/plugin/log.hpp"
#include "tarnex/plugin/string-codec.hpp"

namespace flutter {

lifecyclePlugin defaultLifecyclePlugin;

Error lifecyclePlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  channel = plugin::NewBasicMessageChannel(messenger, "flutter/lifecycle",
                                           std::make_shared<plugin::StringCodec>());
  return {};
}

void lifecyclePlugin::glfwIconifyCallback(GLFWwindow* /*window*/, bool iconified) {
  const char* state = iconified ? "AppLifecycleState.paused" : "AppLifecycleState.resumed";
  // The callback returns nothing, so a failed send can only be logged.
  if (auto [reply, err] = channel->Send(state); err) {
    plugin::LogLine(std::string("Failed to send lifecycle event ") + state + ": " + err.Text());
  }
}

}  // namespace flutter

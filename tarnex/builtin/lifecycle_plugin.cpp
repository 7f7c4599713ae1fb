#include "tarnex/builtin/lifecycle_plugin.hpp"

#include "tarnex/log.hpp"
#include "tarnex/plugin/string_codec.hpp"

namespace flutter {

Error LifecyclePlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  channel_ = plugin::NewBasicMessageChannel(messenger, "flutter/lifecycle",
                                            std::make_shared<plugin::StringCodec>());
  return {};
}

void LifecyclePlugin::GlfwIconifyCallback(GLFWwindow* /*window*/, bool iconified) {
  const char* state = iconified ? "AppLifecycleState.paused" : "AppLifecycleState.resumed";
  if (auto [reply, err] = channel_->Send(state); err) {
    plugin::LogLine(std::string("Failed to send lifecycle event ") + state + ": " + err.Text());
  }
}

}  // namespace flutter

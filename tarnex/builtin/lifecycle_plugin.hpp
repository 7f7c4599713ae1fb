#pragma once

#include <memory>

#include "tarnex/plugin/basic_message_channel.hpp"
#include "tarnex/plugin/plugin.hpp"

struct GLFWwindow;

namespace flutter {

// Tells the framework when the window is minimised ("AppLifecycleState.paused") and
// restored ("AppLifecycleState.resumed") on "flutter/lifecycle".
class LifecyclePlugin final : public Plugin {
 public:
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;

  // The window's iconify callback; main thread.
  void GlfwIconifyCallback(GLFWwindow* window, bool iconified);

 private:
  std::unique_ptr<plugin::BasicMessageChannel> channel_;
};

}  // namespace flutter

#pragma once

#include <memory>

#include "tarnex/option.hpp"
#include "tarnex/plugin/basic-message-channel.hpp"

struct GLFWwindow;

namespace flutter {

// Tells the framework when the window is minimised ("AppLifecycleState.paused") and
// restored ("AppLifecycleState.resumed") on "flutter/lifecycle".
class lifecyclePlugin final : public Plugin {
 public:
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;

  // The window's iconify callback; main thread.
  void glfwIconifyCallback(GLFWwindow* window, bool iconified);

  std::unique_ptr<plugin::BasicMessageChannel> channel;
};

extern lifecyclePlugin defaultLifecyclePlugin;

}  // namespace flutter

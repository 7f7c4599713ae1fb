#pragma once

#include <memory>

#include "tarnex/option.hpp"
#include "tarnex/plugin/basic-message-channel.hpp"

struct GLFWwindow;

namespace flutter {

// Forwards every key press and release as a raw key event on "flutter/keyevent".
class keyeventPlugin final : public Plugin {
 public:
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;

  // Called by the window's key callback after the text input plugin; main thread.
  void sendKeyEvent(GLFWwindow* window, int key, int scancode, int action, int mods);

  std::unique_ptr<plugin::BasicMessageChannel> keyEventChannel;
};

extern keyeventPlugin defaultKeyeventsPlugin;

}  // namespace flutter

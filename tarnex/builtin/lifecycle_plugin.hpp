#pragma once

#include <memory>
#include <string>

#include "tarnex/plugin/basic_message_channel.hpp"
#include "tarnex/plugin/plugin.hpp"

struct GLFWwindow;

namespace flutter {

// Tells the framework on "flutter/lifecycle" when the window is minimised
// ("AppLifecycleState.paused") and restored ("AppLifecycleState.resumed"), and when it
// loses the focus ("AppLifecycleState.inactive") and regains it ("resumed"). No state is
// sent twice in a row; focus changes of a minimised window send nothing, so only a
// restore makes it resumed. Nothing is sent at start: the framework starts resumed.
class LifecyclePlugin final : public Plugin {
 public:
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;

  // The window's iconify and focus callbacks; main thread.
  void GlfwIconifyCallback(GLFWwindow* window, bool iconified);
  void GlfwFocusCallback(GLFWwindow* window, bool focused);

 private:
  void Send(const char* state);

  std::unique_ptr<plugin::BasicMessageChannel> channel_;
  bool iconified_ = false;
  std::string last_sent_;  // empty until the first state is sent
};

}  // namespace flutter

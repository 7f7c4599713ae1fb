#include "tarnex/builtin/lifecycle_plugin.hpp"

#include "tarnex/log.hpp"
#include "tarnex/plugin/string_codec.hpp"

namespace flutter {
namespace {

constexpr char kResumed[] = "AppLifecycleState.resumed";
constexpr char kInactive[] = "AppLifecycleState.inactive";
constexpr char kPaused[] = "AppLifecycleState.paused";

}  // namespace

Error LifecyclePlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  channel_ = plugin::NewBasicMessageChannel(messenger, "flutter/lifecycle",
                                            std::make_shared<plugin::StringCodec>());
  return {};
}

void LifecyclePlugin::Send(const char* state) {
  if (last_sent_ == state) return;
  if (auto [reply, err] = channel_->Send(state); err) {
    plugin::LogLine(std::string("Failed to send lifecycle event ") + state + ": " + err.Text());
    return;
  }
  last_sent_ = state;
}

void LifecyclePlugin::GlfwIconifyCallback(GLFWwindow* /*window*/, bool iconified) {
  iconified_ = iconified;
  Send(iconified ? kPaused : kResumed);
}

void LifecyclePlugin::GlfwFocusCallback(GLFWwindow* /*window*/, bool focused) {
  // A minimised window stays paused whatever the focus does; its restore resumes it.
  if (iconified_) return;
  if (!focused) {
    Send(kInactive);
  } else if (last_sent_ == kInactive) {
    // Only a window that went inactive by losing the focus comes back by regaining it;
    // the first focus at start sends nothing.
    Send(kResumed);
  }
}

}  // namespace flutter

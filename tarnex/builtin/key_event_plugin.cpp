#include "tarnex/builtin/key_event_plugin.hpp"

#include <GLFW/glfw3.h>

#include <string>

#include "tarnex/log.hpp"
#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/json.hpp"

namespace flutter {

Result<Value> KeyEventJSONMessageCodec::DecodeMessage(const Bytes* /*binary_message*/) const {
  return {};
}

Result<Bytes> KeyEventJSONMessageCodec::EncodeMessage(const Value& message) const {
  auto [json, err] = plugin::EncodeJSON(message);
  if (err) return {{}, err};
  return {Bytes(json.begin(), json.end()), {}};
}

Error KeyEventPlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  key_event_channel_ = plugin::NewBasicMessageChannel(messenger, "flutter/keyevent",
                                                      std::make_shared<KeyEventJSONMessageCodec>());
  return {};
}

void KeyEventPlugin::SendKeyEvent(GLFWwindow* /*window*/, int key, int scancode, int action,
                                  int mods) {
  const char* type = nullptr;
  if (action == GLFW_RELEASE) {
    type = "keyup";
  } else if (action == GLFW_PRESS) {
    type = "keydown";
  } else {
    plugin::LogLine("Unknown key event type: " + std::to_string(action));
    return;
  }
  // The "linux" keymap reads scanCode as an X11 key code.
  scancode = key_codes_.FromScanCode(scancode);
  // A Record, not a Map: the Dart side gets the members in this order.
  const Value event = Record{{
      {"toolkit", "glfw"},
      {"keyCode", key},
      {"type", type},
      {"scanCode", scancode},  // the X11 key code
      {"modifiers", mods},
      {"keymap", "linux"},
  }};
  if (auto [reply, err] = key_event_channel_->Send(event); err) {
    plugin::LogLine("Failed to send raw_keyboard event " + plugin::DefaultText(event) + ": " +
                    err.Text());
  }
}

}  // namespace flutter

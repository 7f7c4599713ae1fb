/*
 * Turns GLFW key callbacks into JSON messages for the Dart side. InitPlugin has to run before the
 * first key event, since it creates the channel that sendKeyEvent uses. Traffic is one way: the
 * codec encodes events, but gives an empty value for whatever it is asked to decode.
 */
#include "tarnex/key-events.hpp"

#include <GLFW/glfw3.h>

#include <string>

#include "tarnex/plugin/error.hpp"
#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/log.hpp"

namespace flutter {

keyeventPlugin defaultKeyeventsPlugin;

Result<Value> keyEventJSONMessageCodec::DecodeMessage(const Bytes* /*binaryMessage*/) const {
  // BasicMessageChannel::Send decodes the reply through this method too, so an absent reply (a
  // null pointer) must not count as an error.
  return {};
}

Result<Bytes> keyEventJSONMessageCodec::EncodeMessage(const Value& message) const {
  auto [json, err] = plugin::EncodeJSON(message);
  if (err) return {{}, err};
  return {Bytes(json.begin(), json.end()), {}};
}

Error keyeventPlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  keyEventChannel = plugin::NewBasicMessageChannel(messenger, "flutter/keyevent",
                                                   std::make_shared<keyEventJSONMessageCodec>());
  return {};
}

void keyeventPlugin::sendKeyEvent(GLFWwindow* /*window*/, int key, int scancode, int action,
                                  int mods) {
  const char* type = nullptr;
  if (action == GLFW_RELEASE) {
    type = "keyup";
  } else if (action == GLFW_PRESS) {
    type = "keydown";
  } else {
    // GLFW_REPEAT also ends here: holding a key sends one keydown, and its repeats are logged but
    // not forwarded.
    plugin::LogLine("Unknown key event type: " + std::to_string(action));
    return;
  }
  // A Record, not a Map: the Dart side gets the members in this order.
  const Value event = Record{{
      {"toolkit", "glfw"},
      {"keyCode", key},
      {"type", type},
      {"scanCode", scancode},
      {"modifiers", mods},
      {"keymap", "linux"},
  }};
  if (auto [reply, err] = keyEventChannel->Send(event); err) {
    plugin::LogLine("Failed to send raw_keyboard event " + plugin::DefaultText(event) + ": " +
                    err.Text());
  }
}

}  // namespace flutter

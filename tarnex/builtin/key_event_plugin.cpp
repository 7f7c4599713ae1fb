/*
 * Turns GLFW key presses and releases into JSON messages on the raw key channel and interprets the
 * framework's answer. Both SendKeyEvent overloads build their event in Message and stop when it
 * comes back empty. One sends through the channel and its codec; the other encodes the event
 * itself and goes straight to the messenger, so that the caller gets the reply. InitPlugin has to
 * run first, since both routes use the pointers it sets.
 */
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

bool KeyEventHandled(const Result<Bytes>& reply) {
  if (reply.err || reply.value.empty()) return false;
  const std::string_view text(reinterpret_cast<const char*>(reply.value.data()),
                              reply.value.size());
  RawJSON handled;
  if (plugin::DecodeJSON(plugin::JSONSource(text), {{"handled", &handled}})) return false;
  // Compares the member's JSON text, so a number such as 1 does not count as handled.
  return handled.text == "true";
}

int64_t UnshiftedCharacter(int key) {
  // Maps to lower case: GLFW_KEY_B is 66, so 66 - 65 + 97 gives 98, 'b'.
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return key - GLFW_KEY_A + 'a';
  // The other printable keys' codes are their US characters.
  if (key == GLFW_KEY_SPACE || key == GLFW_KEY_APOSTROPHE ||
      (key >= GLFW_KEY_COMMA && key <= GLFW_KEY_9) || key == GLFW_KEY_SEMICOLON ||
      key == GLFW_KEY_EQUAL || (key >= GLFW_KEY_LEFT_BRACKET && key <= GLFW_KEY_RIGHT_BRACKET) ||
      key == GLFW_KEY_GRAVE_ACCENT) {
    // The comma to 9 range is 44 to 57, which takes in minus, period and slash besides the digits.
    return key;
  }
  return 0;
}

Error KeyEventPlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  // Not owned: the messenger must outlive this plugin.
  messenger_ = &messenger;
  key_event_channel_ = plugin::NewBasicMessageChannel(messenger, "flutter/keyevent",
                                                      std::make_shared<KeyEventJSONMessageCodec>());
  return {};
}

Value KeyEventPlugin::Message(int key, int scancode, int action, int mods) {
  const char* type = nullptr;
  if (action == GLFW_RELEASE) {
    type = "keyup";
  } else if (action == GLFW_PRESS) {
    type = "keydown";
  } else {
    // GLFW_REPEAT ends up here too; the empty Value tells both senders to send nothing.
    plugin::LogLine("Unknown key event type: " + std::to_string(action));
    return {};
  }
  // The "linux" keymap reads scanCode as an X11 key code.
  scancode = key_codes_.FromScanCode(scancode);
  // A Record, not a Map: the Dart side gets the members in this order.
  return Record{{
      {"toolkit", "glfw"},
      {"keyCode", key},
      {"type", type},
      {"scanCode", scancode},  // the X11 key code
      {"modifiers", mods},
      {"keymap", "linux"},
      // Today's framework finds Control+A and the like by this character.
      {"unicodeScalarValues", UnshiftedCharacter(key)},
  }};
}

void KeyEventPlugin::SendKeyEvent(GLFWwindow* /*window*/, int key, int scancode, int action,
                                  int mods) {
  const Value event = Message(key, scancode, action, mods);
  if (event.IsEmpty()) return;
  if (auto [reply, err] = key_event_channel_->Send(event); err) {
    plugin::LogLine("Failed to send raw_keyboard event " + plugin::DefaultText(event) + ": " +
                    err.Text());
  }
}

bool KeyEventPlugin::SendKeyEvent(GLFWwindow* /*window*/, int key, int scancode, int action,
                                  int mods, plugin::ReplyFunc on_reply) {
  const Value event = Message(key, scancode, action, mods);
  if (event.IsEmpty()) return false;
  auto [bytes, err] = KeyEventJSONMessageCodec().EncodeMessage(event);
  if (err) {
    plugin::LogLine("Failed to send raw_keyboard event " + plugin::DefaultText(event) + ": " +
                    err.Text());
    return false;
  }
  // on_reply is moved only here, so a false return means it is never called; true means the
  // message was handed over, not that the framework handled the key.
  messenger_->SendWithReply("flutter/keyevent", bytes, std::move(on_reply));
  return true;
}

}  // namespace flutter

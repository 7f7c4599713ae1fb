#pragma once

#include <memory>

#include "tarnex/desktop/desktop.hpp"
#include "tarnex/plugin/basic_message_channel.hpp"
#include "tarnex/plugin/codec.hpp"
#include "tarnex/plugin/plugin.hpp"

struct GLFWwindow;

namespace flutter {

// The codec of "flutter/keyevent": messages are written as compact JSON (the wire
// writer of json.hpp); anything that comes back decodes as an empty value, since the
// plugin never uses a reply. Stateless; any thread.
class KeyEventJSONMessageCodec final : public plugin::MessageCodec {
 public:
  Result<Value> DecodeMessage(const Bytes* binary_message) const override;
  Result<Bytes> EncodeMessage(const Value& message) const override;
};

// Forwards every key press and release as a raw key event on "flutter/keyevent":
// {"toolkit":"glfw","keyCode":K,"type":"keydown"|"keyup","scanCode":S,"modifiers":M,
// "keymap":"linux"} with GLFW's key code and modifier bits as delivered. S is the X11
// key code the "linux" keymap reads: GLFW's scan code on Linux, which already is one;
// on Windows GLFW's PC scan code converted (0 when the key has none, logged once).
// Repeats are logged and not sent. It only sends; it keeps no key state.
class KeyEventPlugin final : public Plugin {
 public:
  // Creates the channel on |messenger|; never fails. Main thread, during start-up.
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;

  // Called by the window's key callback after the text input plugin saw the same key;
  // main thread, after InitPlugin. |window| is not used. A refused send is logged.
  void SendKeyEvent(GLFWwindow* window, int key, int scancode, int action, int mods);

 private:
  std::unique_ptr<plugin::BasicMessageChannel> key_event_channel_;
  X11KeyCodes key_codes_;
};

}  // namespace flutter

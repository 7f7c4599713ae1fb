#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "tarnex/option.hpp"
#include "tarnex/plugin/method-channel.hpp"
#include "tarnex/textinput_model.hpp"

struct GLFWwindow;

namespace flutter {

// Answers "flutter/textinput" and turns key and character events into edits of its
// copy of the client's text, sending each new state to the client. Everything runs on
// the main thread: the handlers are synchronous and the callbacks are GLFW's, so no
// lock guards the fields.
class textinputPlugin final : public PluginGLFW, private editingStateSink {
 public:
  textinputPlugin() = default;
  textinputPlugin(const textinputPlugin&) = delete;
  textinputPlugin& operator=(const textinputPlugin&) = delete;

  // Keeps |messenger| and sets the modifier settings. Never fails.
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;
  // Keeps |window|, creates the channel on the kept messenger and registers
  // "TextInput.setClient", "TextInput.clearClient" and "TextInput.setEditingState" as
  // synchronous handlers. Never fails.
  Error InitPluginGLFW(GLFWwindow* window) override;

  // The window's key callback calls this first, then the key event plugin; main thread.
  // Escape pops the route (press only, with or without a client); with a client, presses
  // and repeats of the editing keys and of the keyboardLayout shortcuts (with
  // modifierKey alone) edit the text. Copy, cut and paste use |window|'s clipboard.
  void glfwKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
  // The window's character callback: inserts |codepoint| when a client is set; main thread.
  void glfwCharCallback(GLFWwindow* window, unsigned int codepoint);

  plugin::BinaryMessenger* messenger = nullptr;
  GLFWwindow* window = nullptr;
  std::unique_ptr<plugin::MethodChannel> channel;
  // Copied in by the application before the engine starts.
  KeyboardShortcuts keyboardLayout;
  // GLFW modifier bits, fixed by InitPlugin: Enter's "done" and the shortcuts,
  // word-wise moves and deletes, and word-wise selection.
  int64_t modifierKey = 0;
  int64_t wordTravellerKey = 0;
  int64_t wordTravellerKeyShift = 0;
  // The client's id as the framework sent it; 0 means no client.
  double clientID = 0;
  // The client's text and selection (word, selectionBase, selectionExtent) with its edits;
  // its states go out through this plugin to the client.
  textinputModel model{*this};

 private:
  Result<Value> handleSetClient(const Value& arguments);
  Result<Value> handleClearClient(const Value& arguments);
  Result<Value> handleSetEditingState(const Value& arguments);

  editingModifier classify(int mods) const;
  void popRoute();
  void copySelection(GLFWwindow* window);
  void paste(GLFWwindow* window);

  // editingStateSink: "TextInputClient.updateEditingState" and
  // "TextInputClient.performAction" to the client; their results are not awaited.
  void updateEditingState(const editingState& state) override;
  void performAction(std::string_view action) override;
};

extern textinputPlugin defaultTextinputPlugin;

}  // namespace flutter

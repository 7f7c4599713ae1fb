#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "tarnex/shell/option.hpp"
#include "tarnex/plugin/method_channel.hpp"
#include "tarnex/builtin/text_input_model.hpp"

struct GLFWwindow;

namespace flutter {

// Answers "flutter/textinput" and turns key and character events into edits of its
// copy of the client's text, sending each new state to the client. Everything runs on
// the main thread: the handlers are synchronous and the callbacks are GLFW's, so no
// lock guards the fields.
class TextInputPlugin final : public PluginGLFW, private EditingStateSink {
 public:
  TextInputPlugin() = default;
  TextInputPlugin(const TextInputPlugin&) = delete;
  TextInputPlugin& operator=(const TextInputPlugin&) = delete;

  // Keeps |messenger| and sets the modifier settings. Never fails.
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;
  // Keeps |window|, creates the channel on the kept messenger and registers
  // "TextInput.setClient", "TextInput.clearClient" and "TextInput.setEditingState" as
  // synchronous handlers. Never fails.
  Error InitPluginGLFW(GLFWwindow* window) override;

  // The window's key callback calls this first, then the key event plugin; main thread.
  // Escape pops the route (press only, with or without a client); with a client, presses
  // and repeats of the editing keys and of the keyboard_layout shortcuts (with
  // modifier_key alone) edit the text. Copy, cut and paste use |window|'s clipboard.
  void GlfwKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
  // The window's character callback: inserts |codepoint| when a client is set; main thread.
  void GlfwCharCallback(GLFWwindow* window, unsigned int codepoint);

  plugin::BinaryMessenger* messenger = nullptr;
  GLFWwindow* window = nullptr;
  std::unique_ptr<plugin::MethodChannel> channel;
  // Copied in by the application before the engine starts.
  KeyboardShortcuts keyboard_layout;
  // GLFW modifier bits, fixed by InitPlugin: Enter's "done" and the shortcuts,
  // word-wise moves and deletes, and word-wise selection.
  int64_t modifier_key = 0;
  int64_t word_traveller_key = 0;
  int64_t word_traveller_key_shift = 0;
  // The client's id as the framework sent it; 0 means no client.
  double client_id = 0;
  // The client's text and selection (word, selection_base, selection_extent) with its edits;
  // its states go out through this plugin to the client.
  TextInputModel model{*this};

 private:
  Result<Value> HandleSetClient(const Value& arguments);
  Result<Value> HandleClearClient(const Value& arguments);
  Result<Value> HandleSetEditingState(const Value& arguments);

  EditingModifier classify(int mods) const;
  void PopRoute();
  void CopySelection(GLFWwindow* window);
  void paste(GLFWwindow* window);

  // EditingStateSink: "TextInputClient.UpdateEditingState" and
  // "TextInputClient.PerformAction" to the client; their results are not awaited.
  void UpdateEditingState(const EditingState& state) override;
  void PerformAction(std::string_view action) override;
};

extern TextInputPlugin default_textinput_plugin;

}  // namespace flutter

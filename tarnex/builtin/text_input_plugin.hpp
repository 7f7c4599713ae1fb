#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "tarnex/builtin/keyboard_shortcuts.hpp"
#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/builtin/text_input_model.hpp"
#include "tarnex/desktop/desktop.hpp"
#include "tarnex/plugin/method_channel.hpp"
#include "tarnex/plugin/plugin.hpp"

struct GLFWwindow;

namespace flutter {

// Answers "flutter/textinput" and turns key and character events into edits of its
// copy of the client's text, sending each new state to the client. Everything runs on
// the main thread: the handlers are synchronous and the callbacks are GLFW's, so no
// lock guards the fields.
class TextInputPlugin final : public PluginGLFW, private EditingStateSink {
 public:
  // |navigation| carries the route pop that Escape sends; it must outlive this plugin
  // and be initialised before the first key arrives. |desktop| holds the clipboard for copy,
  // cut and paste (which goes into the client that is set when the text arrives); it
  // must outlive this plugin.
  TextInputPlugin(const NavigationPlugin& navigation, Desktop& desktop)
      : navigation_(navigation), desktop_(desktop) {}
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
  // and repeats of the editing keys and of the keyboard layout's shortcuts (with the
  // modifier key alone) edit the text. Copy, cut and paste use |window|'s clipboard.
  void GlfwKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
  // The window's character callback: inserts |codepoint| when a client is set; main thread.
  void GlfwCharCallback(GLFWwindow* window, unsigned int codepoint);

  // The GLFW key codes of the cut, copy, paste and select-all shortcuts; set by the
  // application before the engine starts.
  void SetKeyboardLayout(const KeyboardShortcuts& layout) { keyboard_layout_ = layout; }

  // The GLFW modifier bits InitPlugin fixed: Enter's "done" and the shortcuts, word-wise
  // moves and deletes, and word-wise selection.
  int64_t ModifierKey() const { return modifier_key_; }
  int64_t WordTravellerKey() const { return word_traveller_key_; }
  int64_t WordTravellerKeyShift() const { return word_traveller_key_shift_; }

  // The client's id as the framework sent it; 0 means no client. Main thread.
  double ClientId() const { return client_id_; }
  // The client's text and selection with its edits; main thread.
  const TextInputModel& Model() const { return model_; }
  TextInputModel& Model() { return model_; }

 private:
  Result<Value> HandleSetClient(const Value& arguments);
  Result<Value> HandleClearClient(const Value& arguments);
  Result<Value> HandleSetEditingState(const Value& arguments);

  EditingModifier Classify(int mods) const;
  void PopRoute();
  void CopySelection(GLFWwindow* window);
  void Paste(GLFWwindow* window);

  // EditingStateSink: "TextInputClient.updateEditingState" and
  // "TextInputClient.performAction" to the client; their results are not awaited.
  void UpdateEditingState(const EditingState& state) override;
  void PerformAction(std::string_view action) override;

  const NavigationPlugin& navigation_;
  Desktop& desktop_;
  plugin::BinaryMessenger* messenger_ = nullptr;
  GLFWwindow* window_ = nullptr;
  std::unique_ptr<plugin::MethodChannel> channel_;
  KeyboardShortcuts keyboard_layout_;
  int64_t modifier_key_ = 0;
  int64_t word_traveller_key_ = 0;
  int64_t word_traveller_key_shift_ = 0;
  double client_id_ = 0;
  // Its states go out through this plugin to the client.
  TextInputModel model_{*this};
};

}  // namespace flutter

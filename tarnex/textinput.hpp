#pragma once

#include <memory>

#include "tarnex/option.hpp"
#include "tarnex/plugin/method-channel.hpp"
#include "tarnex/textinput_model.hpp"

struct GLFWwindow;

namespace flutter {

// Answers "flutter/textinput" and turns key and character events into edits of its
// copy of the client's text, sending each new state to the client. Everything runs
// on the main thread: the handlers are synchronous.
class textinputPlugin final : public PluginGLFW {
 public:
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;
  Error InitPluginGLFW(GLFWwindow* window) override;

  // The window's key callback calls this first, then the key event plugin; main thread.
  void glfwKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
  // The window's character callback; main thread.
  void glfwCharCallback(GLFWwindow* window, unsigned int codepoint);

  // Copied in by the application before the engine starts.
  KeyboardShortcuts keyboardLayout;
  // (The helper implementing this plugin adds the remaining fields: messenger, window,
  // channel, modifier settings, clientID and the editing model.)
};

extern textinputPlugin defaultTextinputPlugin;

}  // namespace flutter

#pragma once

// The six built-in plugins on the real messenger, with the engine's side played by the
// recording fake (fake_engine.hpp) and no window system: GLFW is never initialised, so
// every window call the plugins make (title, clipboard, hide, iconify, close) reports
// GLFW_NOT_INITIALIZED and touches nothing. The fuzzers deliver Dart messages and window
// events and read back what the host sent and answered.
//
// One host per input: the process's plugins sit on one messenger, made with the first host;
// making a host sets back what they keep between inputs; destroying it waits until every
// message that expects a reply has its answer and checks that each has exactly one. Main
// (fuzzing) thread only.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tarnex/builtin/builtin_plugins.hpp"
#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/shell/config.hpp"
#include "tarnex/shell/messenger.hpp"
#include "tests/fuzz/support/fake_engine.hpp"

namespace tarnex::fuzz {

struct HostSettings {
  flutter::PopBehavior pop_behavior = flutter::PopBehaviorNone;
  // false: the main loop has ended, and the platform plugin refuses window work.
  bool main_loop_running = true;
  flutter::KeyboardShortcuts keyboard_layout;
};

class PluginHost {
 public:
  explicit PluginHost(const HostSettings& settings);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // A message from the Dart side, delivered as the engine delivers it.
  void Deliver(const std::string& channel, const flutter::Bytes& message, bool expects_reply);

  // The window's callbacks.
  void Key(int key, int scancode, int action, int mods);
  void Char(unsigned int codepoint);
  void Iconify(bool iconified);

  // One pass of the main loop: the window tasks, then the answers to the engine.
  void Pump();

  // Pumps until every message that expects a reply has an answer; fails after 10 s.
  // Then checks that each has exactly one, that nothing else was answered, that every
  // answer came on the platform thread, and that everything the host sent on a JSON
  // channel, and every non-empty answer there, is wire-clean JSON (what came since the
  // last Settle: the rest was checked then).
  void Settle();

 private:
  flutter::BuiltinPlugins& plugins_;  // the process's
  flutter::Messenger* messenger_;  // shared by every host (see plugin_host.cpp)
  flutter::tasker::Tasker* main_thread_;  // process-wide (see plugin_host.cpp)
  std::map<uintptr_t, std::string> waiting_;  // reply handle -> channel, until answered
  uintptr_t next_handle_ = 1;
  // What Settle has checked of the engine's record (the host's answers and messages).
  size_t answers_checked_ = 0;
  size_t messages_checked_ = 0;
};

}  // namespace tarnex::fuzz

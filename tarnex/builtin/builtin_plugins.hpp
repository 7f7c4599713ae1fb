#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "tarnex/builtin/key_event_plugin.hpp"
#include "tarnex/builtin/keyboard_shortcuts.hpp"
#include "tarnex/builtin/lifecycle_plugin.hpp"
#include "tarnex/builtin/mouse_cursor_plugin.hpp"
#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/builtin/text_input_plugin.hpp"
#include "tarnex/desktop/desktop.hpp"
#include "tarnex/internal/tasker/tasker.hpp"

struct GLFWwindow;

namespace flutter {

// The six built-in plugins as one set. The text input plugin is given the navigation
// plugin it sends Escape's route pop through; it and the platform plugin share the
// desktop's services (Desktop). Not copyable: plugins hand |this| to their
// channels. Every method runs on the main thread.
class BuiltinPlugins {
 public:
  BuiltinPlugins();
  ~BuiltinPlugins();
  BuiltinPlugins(const BuiltinPlugins&) = delete;
  BuiltinPlugins& operator=(const BuiltinPlugins&) = delete;

  // The plugins in the order the application initialises them: navigation, platform,
  // text input, lifecycle, key events, mouse cursor. The pointers stay valid as long as
  // this set.
  std::vector<Plugin*> List();

  // Frees the window's cursors; the application's teardown calls it after the engine's
  // shutdown, before the window is destroyed.
  void DestroyCursors() { default_mousecursor_plugin_.DestroyCursors(); }

  // Hands the keyboard shortcuts to the text input plugin (before the engine starts).
  void SetKeyboardLayout(const KeyboardShortcuts& layout);

  // Hands the main-thread task queue to the platform plugin and the desktop (after the
  // engine started; null once the loop has ended).
  void SetMainThreadQueue(tasker::Tasker* main_thread);

  // The desktop's services the plugins share; the main loop waits on it and flushes it.
  Desktop& GetDesktop() { return desktop_; }

  // The window callbacks the plugins serve. With an engine that hands back replies, each
  // key event goes to the framework first: what the text input plugin does with the key
  // and with the characters that follow it waits for the answer, and happens only when
  // the framework did not handle the key (or did not answer within kKeyReplyBound).
  // Keys are taken strictly in order: one is sent once the one before it is settled, so
  // the framework and the text see them as they came. Without replies both plugins see
  // the key at once, the text input plugin first.
  void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
  void CharCallback(GLFWwindow* window, unsigned int codepoint);

  // How long a key waits for the framework's answer. A running framework answers within
  // a frame; one still starting holds the messages sent before its handler exists in the
  // engine's buffers. A second keeps a late answer (and a doubled edit) unlikely and
  // costs a frozen framework one pause, not one per key.
  static constexpr std::chrono::milliseconds kKeyReplyBound{1000};
  // Seconds until the first waiting key's bound ends (infinity when none waits); the main
  // loop wakes by then and calls ExpireKeys.
  double UntilKeyBound() const;
  // Acts on the waiting keys whose bound has ended as not handled, with a log line; the
  // keys after them then wait no more until the framework answers again.
  void ExpireKeys();
  void IconifyCallback(GLFWwindow* window, bool iconified);
  void FocusCallback(GLFWwindow* window, bool focused);

 private:
  // A key sent to the framework whose own handling waits for the answer.
  struct WaitingKey {
    uint64_t seq = 0;
    GLFWwindow* window = nullptr;
    int key = 0, scancode = 0, action = 0, mods = 0;
    std::vector<unsigned int> chars;  // typed by this key, in order
    bool sent = false;
    std::optional<bool> handled;      // set once answered (or given up on)
    std::chrono::steady_clock::time_point deadline;  // once sent
  };
  void OnKeyReply(uint64_t seq, const Result<Bytes>& reply);
  // Settles the keys at the front in order: sends the first one not yet sent, acts on
  // those answered; stops at a key that waits for its answer.
  void DrainKeys();

  std::deque<WaitingKey> waiting_keys_;
  uint64_t next_key_seq_ = 1;
  // The framework let a key's bound pass: later keys are acted on at once until it
  // answers again.
  bool framework_silent_ = false;

  Desktop desktop_;
  NavigationPlugin default_navigation_plugin_;
  PlatformPlugin default_platform_plugin_{desktop_};
  TextInputPlugin default_textinput_plugin_{default_navigation_plugin_, desktop_};
  LifecyclePlugin default_lifecycle_plugin_;
  KeyEventPlugin default_keyevents_plugin_;
  MouseCursorPlugin default_mousecursor_plugin_;
};

}  // namespace flutter

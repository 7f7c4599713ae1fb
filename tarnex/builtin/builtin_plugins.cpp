/*
 * Passes window key, character, iconify and focus events to the built-in plugins and holds keys
 * back while the framework decides on them. When replies are available, a key joins a queue, is
 * sent once it reaches the front, and reaches text input only if the answer is "not handled". An
 * answer or an expired bound settles the front key, and the same drain loop then moves on to the
 * next. The main loop must keep calling the expiry check, or one unanswered key would hold up
 * those behind it.
 */
#include "tarnex/builtin/builtin_plugins.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <limits>
#include <string>

#include "tarnex/log.hpp"

namespace flutter {

std::vector<Plugin*> BuiltinPlugins::List() {
  return {&default_navigation_plugin_, &default_platform_plugin_,  &default_textinput_plugin_,
          &default_lifecycle_plugin_,  &default_keyevents_plugin_, &default_mousecursor_plugin_};
}

void BuiltinPlugins::SetKeyboardLayout(const KeyboardShortcuts& layout) {
  default_textinput_plugin_.SetKeyboardLayout(layout);
}

BuiltinPlugins::BuiltinPlugins() = default;
BuiltinPlugins::~BuiltinPlugins() = default;

void BuiltinPlugins::SetMainThreadQueue(tasker::Tasker* main_thread) {
  default_platform_plugin_.SetMainThreadQueue(main_thread);
  desktop_.SetMainThreadQueue(main_thread);
}

void BuiltinPlugins::KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
  if (!default_keyevents_plugin_.RepliesAvailable()) {
    // Both always see the key: text input first, then the raw key event.
    default_textinput_plugin_.GlfwKeyCallback(window, key, scancode, action, mods);
    default_keyevents_plugin_.SendKeyEvent(window, key, scancode, action, mods);
    return;
  }
  WaitingKey waiting;
  waiting.seq = next_key_seq_++;
  waiting.window = window;
  waiting.key = key;
  waiting.scancode = scancode;
  waiting.action = action;
  waiting.mods = mods;
  waiting_keys_.push_back(std::move(waiting));
  DrainKeys();
}

void BuiltinPlugins::CharCallback(GLFWwindow* window, unsigned int codepoint) {
  // The characters of a key come after it; they wait with it.
  if (!waiting_keys_.empty()) {
    // Characters join the newest key, even while an older one awaits its answer, so they are
    // dropped or typed together with that key.
    waiting_keys_.back().chars.push_back(codepoint);
    return;
  }
  default_textinput_plugin_.GlfwCharCallback(window, codepoint);
}

void BuiltinPlugins::OnKeyReply(uint64_t seq, const Result<Bytes>& reply) {
  if (reply.err && reply.err.Text() == plugin::BinaryMessenger::kApplicationEnded) {
    waiting_keys_.clear();  // the loop has ended: nothing more is typed
    return;
  }
  // Cleared before the drain so that the next key sent waits for its answer again; even a late
  // answer, whose key is gone, does this.
  framework_silent_ = false;  // it answers again
  for (WaitingKey& waiting : waiting_keys_) {
    if (waiting.seq == seq) {
      if (!waiting.handled) waiting.handled = KeyEventHandled(reply);
      break;
    }
  }
  // An answer that comes after its key's bound finds the key gone and changes nothing.
  DrainKeys();
}

void BuiltinPlugins::DrainKeys() {
  while (!waiting_keys_.empty()) {
    WaitingKey& front = waiting_keys_.front();
    if (!front.sent) {
      front.sent = true;
      front.deadline = std::chrono::steady_clock::now() + kKeyReplyBound;
      const uint64_t seq = front.seq;
      // A repeat is not sent; the framework's reply may come inside this call only from
      // a messenger without replies, which this path is not taken for.
      const bool sent = default_keyevents_plugin_.SendKeyEvent(
          front.window, front.key, front.scancode, front.action, front.mods,
          [this, seq](Result<Bytes> reply) { OnKeyReply(seq, reply); });
      // With no answer to wait for, the key counts as not handled, and the next pass of the loop
      // gives it to text input. While the framework is silent keys are still sent, so a reply can
      // end the silence.
      if (!sent || framework_silent_) front.handled = false;
      continue;
    }
    if (!front.handled) return;  // waits for its answer
    // Taken off the queue before text input runs, since the pop ends the life of what front refers
    // to.
    const WaitingKey key = std::move(front);
    waiting_keys_.pop_front();
    if (*key.handled) continue;
    default_textinput_plugin_.GlfwKeyCallback(key.window, key.key, key.scancode, key.action,
                                              key.mods);
    for (unsigned int c : key.chars) default_textinput_plugin_.GlfwCharCallback(key.window, c);
  }
}

double BuiltinPlugins::UntilKeyBound() const {
  if (waiting_keys_.empty() || waiting_keys_.front().handled) {
    return std::numeric_limits<double>::infinity();
  }
  const auto left = waiting_keys_.front().deadline - std::chrono::steady_clock::now();
  // A bound that passed 5 ms ago gives -0.005, raised to 0 so the caller never gets a negative
  // wait.
  return std::max(0.0, std::chrono::duration<double>(left).count());
}

void BuiltinPlugins::ExpireKeys() {
  if (waiting_keys_.empty() || !waiting_keys_.front().sent || waiting_keys_.front().handled ||
      std::chrono::steady_clock::now() < waiting_keys_.front().deadline) {
    return;
  }
  plugin::LogLine("the framework did not answer a key event within " +
                  std::to_string(kKeyReplyBound.count()) +
                  " ms; acting on it as not handled, and on the keys after it at once until the "
                  "framework answers again");
  // Set before the drain so the queued keys settle in the same pass: three unanswered keys cost
  // one bound, not three.
  framework_silent_ = true;
  waiting_keys_.front().handled = false;
  DrainKeys();
}

void BuiltinPlugins::IconifyCallback(GLFWwindow* window, bool iconified) {
  default_lifecycle_plugin_.GlfwIconifyCallback(window, iconified);
}

void BuiltinPlugins::FocusCallback(GLFWwindow* window, bool focused) {
  default_lifecycle_plugin_.GlfwFocusCallback(window, focused);
}

}  // namespace flutter

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tarnex/desktop/desktop.hpp"
#include "tarnex/error.hpp"
#include "tarnex/internal/tasker/tasker.hpp"

struct GLFWwindow;

namespace flutter::x11 {
class Connection;
}  // namespace flutter::x11

namespace flutter {

// Reads the text on the X11 clipboard for the platform plugin
// ("Clipboard.getData") and the text input plugin (paste). Main thread only.
//
// The clipboard is ours through the runner's own connection (x11::Connection),
// which also knows the owner from the server's reports (XFIXES): our own text and an
// empty clipboard are answered at once, without asking the server. Another program
// answers a read through the X server, and may take any time or never answer; GLFW 3.3
// waits for that answer without a time-out, and can even miss it when the engine's
// render thread (GLX on GLFW's display connection) reads it off the connection first. So
// a read asks the owner itself through a connection of its own (x11::SelectionReader),
// waits for the answer on the main thread for kClipboardLoopBudget at most, and
// otherwise lets a thread of its own wait for the rest of kClipboardReadBound while the
// loop goes on; the result is then handed to the loop. Without a desktop connection, GLFW
// takes the clipboard, and every read asks the owner through the reader.
class ClipboardReader {
 public:
  using Done = Desktop::ClipboardDone;

  // Ends a read in progress without calling its Done functions.
  ~ClipboardReader();
  ClipboardReader();
  ClipboardReader(const ClipboardReader&) = delete;
  ClipboardReader& operator=(const ClipboardReader&) = delete;

  // |main_thread| runs the end of a read that outlasts kClipboardLoopBudget; not owned,
  // drained by the main loop (the application's main-thread queue), handed over once
  // the loop runs, after glfwInit. A read in progress under an earlier queue is dropped. Without
  // an open queue, a read that is not answered within the budget fails then. The reader
  // connects here, so that the first read does not wait for that.
  void SetMainThreadQueue(tasker::Tasker* main_thread);

  // The X11 connection that owns the clipboard and knows its owner; not owned, null for
  // none (then GLFW's clipboard is used). Set before the first read or write, or between
  // them.
  void SetDesktop(x11::Connection* desktop);

  // Desktop::WriteClipboard: the desktop connection (or GLFW, through |window|) keeps the
  // text and answers other programs from the main loop.
  Error Write(GLFWwindow* window, const std::string& text);
  // Desktop::ReadClipboard.
  void Read(GLFWwindow* window, Done done);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace flutter

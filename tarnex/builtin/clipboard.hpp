#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tarnex/error.hpp"
#include "tarnex/internal/tasker/tasker.hpp"

struct GLFWwindow;

namespace flutter::x11 {
class Desktop;
}  // namespace flutter::x11

namespace flutter {

// How long a clipboard read may hold the main loop; a read the owner has not answered by
// then completes from the loop.
inline constexpr std::chrono::milliseconds kClipboardLoopBudget{50};
// How long a clipboard read may take in all: then it fails.
inline constexpr std::chrono::milliseconds kClipboardReadBound{1000};

// Reads the text on the window system's clipboard for the platform plugin
// ("Clipboard.getData") and the text input plugin (paste). Main thread only.
//
// On X11 the clipboard is ours through the runner's own connection (x11::Desktop),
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
//
// On Windows, GLFW reads the clipboard (OpenClipboard, GetClipboardData) synchronously:
// OpenClipboard fails at once while another program has the clipboard open, and text put
// there directly is copied at once. A program that offered its text with delayed
// rendering is asked for it by Windows (WM_RENDERFORMAT) inside GetClipboardData, which
// waits for that program: that wait is bounded by Windows, not by this reader.
class ClipboardReader {
 public:
  // Whether |err|, the error of a read, says only that the clipboard holds no text (no
  // owner, or none that offers text), as against a failure worth reporting.
  static bool HoldsNoText(const Error& err);

  // Called once per read with the clipboard's text or the read's error.
  using Done = std::function<void(Result<std::string> text)>;

  ClipboardReader();
  // Ends a read in progress without calling its Done functions.
  ~ClipboardReader();
  ClipboardReader(const ClipboardReader&) = delete;
  ClipboardReader& operator=(const ClipboardReader&) = delete;

  // |main_thread| runs the end of a read that outlasts kClipboardLoopBudget; not owned,
  // drained by the main loop (the application's glfw tasker), handed over once the loop
  // runs, after glfwInit. A read in progress under an earlier queue is dropped. Without
  // an open queue, a read that is not answered within the budget fails then. On X11 the
  // reader connects here, so that the first read does not wait for that.
  void SetMainThreadQueue(tasker::Tasker* main_thread);

  // The X11 connection that owns the clipboard and knows its owner; not owned, null for
  // none (then GLFW's clipboard is used). Set before the first read or write, or between
  // them; nothing on Windows.
  void SetDesktop(x11::Desktop* desktop);

  // Puts |text| on the clipboard. The desktop connection (or GLFW, through |window|) keeps
  // the text and answers other programs from the main loop. Main thread.
  Error Write(GLFWwindow* window, const std::string& text);

  // Reads the clipboard for |window| and calls |done| on the main thread: before Read
  // returns when the answer is there within kClipboardLoopBudget, else from the main
  // loop once the owner answers or kClipboardReadBound has passed since the call. A read
  // made while another is waiting gets that read's answer.
  void Read(GLFWwindow* window, Done done);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace flutter

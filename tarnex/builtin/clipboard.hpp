#pragma once

#include <string>

#include "tarnex/error.hpp"

struct GLFWwindow;

namespace flutter {

// The clipboard's text as GLFW reads it for |window|, or GLFW's error ("the clipboard
// holds no text" when it names none). Main thread only.
//
// On X11 GLFW waits for the selection owner's answer without a time-out, polling the
// display connection. The engine's render thread shares that connection (GLX) and can
// read the answer off it first, leaving the wait blind for ever; empty events posted
// while the read is in progress wake the wait, which then finds the answer queued. An
// owner that never answers (it died or hangs after the request reached it) is given up
// after 3 s per format GLFW asks for: the read then fails with "the clipboard's owner did
// not answer within 3 s".
Result<std::string> ReadClipboard(GLFWwindow* window);

}  // namespace flutter

#pragma once

#include <set>

namespace flutter {

// The X11 key code (evdev code + 8) of the key that GLFW reports on Windows with
// |scancode|: the keyboard's PC scan code, with 0x100 added for the extended (E0) keys.
// 0 for a code that names no key we know. Pure; any thread. Compiled on every
// platform so that it can be tested anywhere.
int WindowsScanCodeToX11(int scancode);

// WindowsScanCodeToX11 for the key event plugin: the first time a code without X11
// key code comes through, it also writes "tarnex: no X11 key code for Windows scan
// code 0xNNN" (three uppercase hex digits), so a keyboard we do not know shows up once
// and does not flood the console. One thread at a time (the main thread).
class WindowsScanCodeConverter {
 public:
  int ToX11(int scancode);

 private:
  std::set<int> reported_;
};

}  // namespace flutter

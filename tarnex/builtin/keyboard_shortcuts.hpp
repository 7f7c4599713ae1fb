#pragma once

#include <cstdint>

namespace flutter {

// GLFW key codes of the text-input shortcuts.
struct KeyboardShortcuts {
  int64_t Cut = 0;
  int64_t Copy = 0;
  int64_t Paste = 0;
  int64_t SelectAll = 0;
};

}  // namespace flutter

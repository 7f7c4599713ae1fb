#pragma once

struct GLFWwindow;

namespace flutter {

// Installs the window callbacks of a running application on |window|: refresh and
// pointer input go to the process's active window manager, keys, characters and
// iconify to the built-in plugins (both through Process). Main thread, once the engine
// runs and the window manager is active; the callbacks do nothing while none is.
void SetWindowCallbacks(GLFWwindow* window);

}  // namespace flutter

#pragma once

// The options an application chooses its configuration with. Each is made on the
// caller's thread before NewApplication and applied once by it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarnex/shell/config.hpp"
#include "tarnex/shell/plugin.hpp"

namespace flutter {

// An option edits the configuration; NewApplication applies each exactly once.
using Option = std::function<void(Config&)>;

// The engine's command line: one empty string (the program-name slot), then |args|.
Option OptionVMArguments(std::vector<std::string> args);

// The initial window size in screen coordinates. Validated here, when the option is
// made: a width or height below 1 writes a line and ends the process with status 1.
Option WindowInitialDimensions(int64_t width, int64_t height);

// The provider of the window icon, called once after the window exists.
Option WindowIcon(IconProvider provider);

// Appends |plugin| to the plugin list. |plugin| must outlive the application.
Option AddPlugin(Plugin* plugin);

}  // namespace flutter

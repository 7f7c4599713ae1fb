#pragma once

// The user's settings the framework reads from "flutter/settings": brightness, clock and
// text scale, from the options where the application set them and from the desktop
// otherwise.

#include <string>

#include "tarnex/desktop/desktop.hpp"
#include "tarnex/shell/config.hpp"

namespace flutter {

// The message of "flutter/settings" (JSON, all three fields) for |config|, with
// |desktop|'s value where no option set one.
std::string SettingsMessage(const Config& config, const DesktopSettings& desktop);

}  // namespace flutter

#pragma once

// The user's settings the framework reads from "flutter/settings": brightness, clock and
// text scale, from the options where the application set them and from the desktop
// otherwise.

#include <string>

#include "tarnex/shell/config.hpp"

namespace flutter {

// What the desktop says. On Windows: the apps' light or dark mode (the registry's
// AppsUseLightTheme) and the user locale's time format (24-hour when it has an "H"); the
// text scale is 1.0. Elsewhere nothing is read: light, 12-hour and 1.0. Kept here until
// the platform code has a layer of its own.
struct DesktopSettings {
  bool dark = false;
  bool always_use_24_hour_format = false;
  double text_scale_factor = 1.0;
};
DesktopSettings ReadDesktopSettings();

// The message of "flutter/settings" (JSON, all three fields) for |config|, with
// |desktop|'s value where no option set one.
std::string SettingsMessage(const Config& config, const DesktopSettings& desktop);

}  // namespace flutter

/*
 * Builds the JSON settings text, choosing for each field between the application's option and the
 * desktop's value.
 */
#include "tarnex/shell/settings.hpp"

#include <string>

#include "tarnex/plugin/json.hpp"

namespace flutter {

std::string SettingsMessage(const Config& config, const DesktopSettings& desktop) {
  // Asks first whether the option is set, so a chosen light wins over a dark desktop.
  const bool dark = config.platform_brightness ? *config.platform_brightness == BrightnessDark
                                               : desktop.dark;
  Record settings{{
      {"textScaleFactor", config.text_scale_factor.value_or(desktop.text_scale_factor)},
      {"alwaysUse24HourFormat",
       config.always_use_24_hour_format.value_or(desktop.always_use_24_hour_format)},
      {"platformBrightness", std::string(dark ? "dark" : "light")},
  }};
  return plugin::EncodeJSON(settings).value;
}

}  // namespace flutter

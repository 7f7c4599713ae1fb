#include "tarnex/shell/settings.hpp"

#include <string>

#include "tarnex/plugin/json.hpp"

#ifdef _WIN32
#include <windows.h>

#include <iterator>
#include <string_view>
#endif

namespace flutter {

#ifdef _WIN32
DesktopSettings ReadDesktopSettings() {
  DesktopSettings s;
  DWORD light = 1;
  DWORD size = sizeof light;
  // Missing on Windows before 10's dark mode: light, as those systems are.
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                   &size) == ERROR_SUCCESS) {
    s.dark = light == 0;
  }
  wchar_t format[80] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIMEFORMAT, format,
                      static_cast<int>(std::size(format))) > 0) {
    // "H" is the 24-hour hour in the locale's pattern, "h" the 12-hour one.
    s.always_use_24_hour_format = std::wstring_view(format).find(L'H') != std::wstring_view::npos;
  }
  return s;
}
#else
DesktopSettings ReadDesktopSettings() { return {}; }
#endif

std::string SettingsMessage(const Config& config, const DesktopSettings& desktop) {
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

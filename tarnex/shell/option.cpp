/*
 * Turns each choice an application makes into a closure that later edits one part of a Config.
 * Where a range applies, the argument is checked while the option is being made, so the closure
 * holds an accepted value and has nothing left to reject when it runs. A wrong value goes to
 * Refuse, which never returns, so no error path follows the calls to it. Setters overwrite what an
 * earlier option left in their field, so the last one applied wins; AddPlugin adds to a list
 * instead.
 */
#include "tarnex/shell/option.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace flutter {

namespace {

// GLFW's key codes run from GLFW_KEY_SPACE to GLFW_KEY_LAST; the header is not
// included here, so the library's public options need no GLFW headers either.
constexpr int64_t kFirstKey = 32;
constexpr int64_t kLastKey = 348;

// Writes "tarnex: invalid value for <what>, must be <rule>." and ends the process: an
// option refuses a wrong value when it is made, before anything has started.
[[noreturn]] void Refuse(const char* format, ...) {
  // The three writes form one line. |format| supplies the middle without a full stop: a width of 0
  // gives "tarnex: invalid initial value for width, must be 1 or greater."
  std::va_list args;
  va_start(args, format);
  std::fputs("tarnex: invalid ", stdout);
  std::vprintf(format, args);
  std::fputs(".\n", stdout);
  va_end(args);
  // Pushes the line out before exit runs the static destructors and exit handlers.
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

Option OptionPlatformTaskRunner() {
  return [](Config& c) { c.platform_task_runner = true; };
}

Option OptionLoopTrace(std::string path) {
  // The closure owns its string, and applying copies it, because a std::function may be called
  // more than once.
  return [path = std::move(path)](Config& c) { c.loop_trace_path = path; };
}

Option OptionVMArguments(std::vector<std::string> args) {
  return [args = std::move(args)](Config& c) {
    // Starts the list afresh, so a second use replaces the first: {"--a"} gives {"", "--a"}, and
    // no arguments leave just the empty slot.
    c.vm_arguments.assign(1, std::string());
    c.vm_arguments.insert(c.vm_arguments.end(), args.begin(), args.end());
  };
}

Option WindowInitialDimensions(int64_t width, int64_t height) {
  // Width is tested first, so 0 by 0 is reported as a wrong width; null means both passed.
  const char* field = width < 1 ? "width" : height < 1 ? "height" : nullptr;
  if (field != nullptr) Refuse("initial value for %s, must be 1 or greater", field);
  return [width, height](Config& c) { c.window_initial_dimensions = {width, height}; };
}

Option OptionWindowMode(WindowMode mode) {
  // An enum can carry a number cast from outside its named values, hence the test.
  if (mode != WindowModeDefault && mode != WindowModeBorderless &&
      mode != WindowModeBorderlessFullscreen) {
    Refuse(
        "value for window mode, must be 0 (default), 1 (borderless) or 2 (borderless full "
        "screen)");
  }
  return [mode](Config& c) { c.window_mode = mode; };
}

Option OptionWindowDimensionLimits(int64_t min_width, int64_t min_height, int64_t max_width,
                                   int64_t max_height) {
  const std::pair<const char*, int64_t> bounds[] = {{"min_width", min_width},
                                                    {"min_height", min_height},
                                                    {"max_width", max_width},
                                                    {"max_height", max_height}};
  // Negatives go first, so a maximum of -1 is reported as negative and not as below its minimum.
  for (const auto& [name, value] : bounds) {
    if (value < 0) Refuse("value for %s, must be 0 or greater", name);
  }
  // With a minimum of 800, a maximum of 0 or 800 passes and 600 is refused.
  if (max_width != 0 && max_width < min_width) {
    Refuse("value for max_width, must be 0 (no limit) or min_width or greater");
  }
  if (max_height != 0 && max_height < min_height) {
    Refuse("value for max_height, must be 0 (no limit) or min_height or greater");
  }
  return [limits = WindowDimensionLimits{min_width, min_height, max_width, max_height}](Config& c) {
    c.window_dimension_limits = limits;
  };
}

Option OptionForcePixelRatio(double ratio) {
  // NaN would slip past the comparison with 0, and so would infinity; isfinite stops both.
  if (!std::isfinite(ratio) || ratio <= 0) {
    Refuse("value for the forced pixel ratio, must be a finite number above 0");
  }
  return [ratio](Config& c) { c.force_pixel_ratio = ratio; };
}

Option OptionPlatformBrightness(Brightness brightness) {
  if (brightness != BrightnessLight && brightness != BrightnessDark) {
    Refuse("value for the platform brightness, must be 0 (light) or 1 (dark)");
  }
  return [brightness](Config& c) { c.platform_brightness = brightness; };
}

Option OptionAlwaysUse24HourFormat(bool always) {
  // False is a choice too: once stored, it overrides a desktop that uses the 24-hour clock.
  return [always](Config& c) { c.always_use_24_hour_format = always; };
}

Option OptionTextScaleFactor(double factor) {
  if (!std::isfinite(factor) || factor <= 0) {
    Refuse("value for the text scale factor, must be a finite number above 0");
  }
  return [factor](Config& c) { c.text_scale_factor = factor; };
}

Option OptionKeyboardLayout(KeyboardShortcuts shortcuts) {
  const std::pair<const char*, int64_t> keys[] = {{"Cut", shortcuts.Cut},
                                                  {"Copy", shortcuts.Copy},
                                                  {"Paste", shortcuts.Paste},
                                                  {"SelectAll", shortcuts.SelectAll}};
  for (const auto& [name, key] : keys) {
    // Both ends are accepted: 32 and 348 pass, 31 and 349 do not. A key of 0 is refused, so it
    // cannot mean "no shortcut".
    if (key < kFirstKey || key > kLastKey) {
      // %d reads an int from the variable arguments, so the 64-bit bounds are narrowed first.
      Refuse("value for keyboard shortcut %s, must be a GLFW key code from %d to %d", name,
             static_cast<int>(kFirstKey), static_cast<int>(kLastKey));
    }
  }
  return [shortcuts](Config& c) { c.keyboard_layout = shortcuts; };
}

Option OptionAssetsPath(std::string path) {
  return [path = std::move(path)](Config& c) { c.flutter_assets_path = path; };
}

Option OptionICUDataPath(std::string path) {
  return [path = std::move(path)](Config& c) { c.icu_data_path = path; };
}

Option OptionAOTLibraryPath(std::string path) {
  return [path = std::move(path)](Config& c) { c.aot_library_path = path; };
}

Option WindowIcon(IconProvider provider) {
  return [provider = std::move(provider)](Config& c) { c.window_icon_provider = provider; };
}

Option AddPlugin(Plugin* plugin) {
  // Stores the bare pointer without taking ownership; plugins are listed in the order their
  // options are applied.
  return [plugin](Config& c) { c.plugins.push_back(plugin); };
}

}  // namespace flutter

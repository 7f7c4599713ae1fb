#pragma once

// The options an application chooses its configuration with. Each is made on the
// caller's thread before NewApplication and applied once by it.
//
// An option whose value is wrong on its face refuses it when it is made, not when the
// application starts: it writes one "tarnex: invalid ..." line to standard output and
// ends the process with status 1. Paths are taken as given.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tarnex/plugin/plugin.hpp"
#include "tarnex/shell/config.hpp"

namespace flutter {

// An option edits the configuration; NewApplication applies each exactly once.
using Option = std::function<void(Config&)>;

// The engine's command line: one empty string (the program-name slot), then |args|.
Option OptionVMArguments(std::vector<std::string> args);

// The initial window size in screen coordinates. Refused: a width or height below 1.
Option WindowInitialDimensions(int64_t width, int64_t height);

// How the window is made: WindowModeDefault (decorated), WindowModeBorderless (no
// decorations) or WindowModeBorderlessFullscreen (full screen on the primary monitor, at
// its video mode; the initial dimensions are then ignored). Refused: any other value.
Option OptionWindowMode(WindowMode mode);

// Limits of the window's size in screen coordinates, which the window system enforces
// when the user resizes. 0 is no limit on that bound. Refused: a negative value, and a
// maximum that is set (not 0) but below its minimum.
Option OptionWindowDimensionLimits(int64_t min_width, int64_t min_height, int64_t max_width,
                                   int64_t max_height);

// Sends |ratio| as the pixel ratio of every window metrics event instead of the one
// computed from the monitor. Refused: a ratio that is not finite or not above 0.
Option OptionForcePixelRatio(double ratio);

// The GLFW key codes which, with Control held, cut, copy, paste and select all in a
// text field (defaults X, C, V, A; the keys are named as on a US layout, whatever the
// user's). Refused: a key outside GLFW's printable-to-last range, 32 to 348.
Option OptionKeyboardLayout(KeyboardShortcuts shortcuts);

// The engine's assets folder (the application's flutter_assets) instead of
// flutter_assets beside the executable. An empty path keeps the default.
Option OptionAssetsPath(std::string path);

// The engine's ICU data file instead of icudtl.dat beside the executable. An empty path
// keeps the default.
Option OptionICUDataPath(std::string path);

// The application's ahead-of-time compiled code (app.so), which a profile or release engine
// runs, instead of app.so beside the executable. An empty path keeps the default. A debug
// engine never reads it.
Option OptionAOTLibraryPath(std::string path);

// Hands the engine a platform task runner: the main loop then sleeps until the engine's
// next task is due or an event or wake-up arrives, instead of flushing every 16 ms. An
// engine without FlutterEngineRunTask or FlutterEngineGetCurrentTime gets the flush loop,
// with one line saying so. Off by default.
Option OptionPlatformTaskRunner();

// For finding what holds the main loop: it writes one line per pass to |path| (replaced),
// with the pass's start on the monotonic clock and the time each step took (see
// LoopTrace). Off by default; an empty path keeps it off.
Option OptionLoopTrace(std::string path);
// The settings the framework is told on "flutter/settings" once the engine runs, before
// the first frame; each one not set follows the desktop (see README): the platform
// brightness (BrightnessLight or BrightnessDark; refused: any other value), the 24-hour
// clock, and the text scale factor (refused: one that is not finite or not above 0).
Option OptionPlatformBrightness(Brightness brightness);
Option OptionAlwaysUse24HourFormat(bool always);
Option OptionTextScaleFactor(double factor);

// The provider of the window icon, called once after the window exists.
Option WindowIcon(IconProvider provider);

// Appends |plugin| to the plugin list. |plugin| must outlive the application.
Option AddPlugin(Plugin* plugin);

}  // namespace flutter

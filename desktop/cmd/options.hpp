#pragma once

#include <string>
#include <vector>

#include "tarnex/shell/image.hpp"
#include "tarnex/shell/option.hpp"

namespace desktop {

// The engine arguments fixed at build time, ";"-separated.
extern const char* const vm_arguments;

// Splits |text| at every ";": empty elements stay, nothing is trimmed, and an empty
// text gives one empty element.
std::vector<std::string> SplitArguments(const std::string& text);

// This application's fixed options, made during program initialisation: the initial
// window size (an invalid one would end the process before main runs).
extern const std::vector<flutter::Option> options;

// The window icon: assets/icon.png beside the executable (links resolved), decoded.
flutter::Result<std::vector<flutter::Image>> IconProvider();

}  // namespace desktop

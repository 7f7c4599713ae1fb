#include "tarnex/shell/option.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace flutter {

Option OptionVMArguments(std::vector<std::string> args) {
  return [args = std::move(args)](Config& c) {
    c.vm_arguments.assign(1, std::string());
    c.vm_arguments.insert(c.vm_arguments.end(), args.begin(), args.end());
  };
}

Option WindowInitialDimensions(int64_t width, int64_t height) {
  const char* field = width < 1 ? "width" : height < 1 ? "height" : nullptr;
  if (field != nullptr) {
    std::printf("tarnex: invalid initial value for %s, must be 1 or greater.\n", field);
    std::fflush(stdout);
    std::exit(1);
  }
  return [width, height](Config& c) { c.window_initial_dimensions = {width, height}; };
}

Option WindowIcon(IconProvider provider) {
  return [provider = std::move(provider)](Config& c) { c.window_icon_provider = provider; };
}

Option AddPlugin(Plugin* plugin) {
  return [plugin](Config& c) { c.plugins.push_back(plugin); };
}

}  // namespace flutter

/*
 * Supplies the default configuration and the functions that make options. Each option captures its
 * arguments and changes a config only when it is called with one.
 */
#include "tarnex/option.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace flutter {

const config defaultApplicationConfig = [] {
  config c;
  c.windowInitialDimensions = {800, 600};
  c.keyboardLayout = {88, 67, 86, 65};  // X, C, V, A
  return c;
}();

Option OptionVMArguments(std::vector<std::string> args) {
  return [args = std::move(args)](config& c) {
    // assign discards earlier arguments, so a second use of this option replaces the first; two
    // arguments give three entries.
    c.vmArguments.assign(1, std::string());
    c.vmArguments.insert(c.vmArguments.end(), args.begin(), args.end());
  };
}

Option WindowInitialDimensions(int64_t width, int64_t height) {
  // Checked when the option is made, not when it is applied; for 0 by 0 the message names the
  // width.
  const char* field = width < 1 ? "width" : height < 1 ? "height" : nullptr;
  if (field != nullptr) {
    std::printf("tarnex: invalid initial value for %s, must be 1 or greater.\n", field);
    std::fflush(stdout);
    std::exit(1);
  }
  return [width, height](config& c) { c.windowInitialDimensions = {width, height}; };
}

Option WindowIcon(IconProvider provider) {
  return [provider = std::move(provider)](config& c) { c.windowIconProvider = provider; };
}

Option AddPlugin(Plugin* plugin) {
  return [plugin](config& c) { c.plugins.push_back(plugin); };
}

}  // namespace flutter

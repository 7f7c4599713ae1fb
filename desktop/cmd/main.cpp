// The launcher of the one application this runner hosts: fixes its options and hands
// control to the tarnex library.

#include <cstdio>
#include <cstdlib>

#include "desktop/cmd/options.hpp"
#include "tarnex/application.hpp"

int main() {
  std::vector<flutter::Option> opts = desktop::options;
  opts.push_back(flutter::OptionVMArguments(desktop::splitArguments(desktop::vmArguments)));
  opts.push_back(flutter::WindowIcon(desktop::iconProvider));

  if (flutter::Error err = flutter::Run(std::move(opts))) {
    std::printf("%s\n", err.Text().c_str());
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

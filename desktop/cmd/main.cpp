// The launcher of the one application this runner hosts: fixes its options and hands
// control to the tarnex library.

#include <cstdio>
#include <cstdlib>

#include "desktop/cmd/options.hpp"
#include "tarnex/shell/application.hpp"

int main() {
  std::vector<flutter::Option> opts = desktop::options;
  opts.push_back(flutter::OptionVMArguments(desktop::SplitArguments(desktop::vm_arguments)));
  opts.push_back(flutter::WindowIcon(desktop::IconProvider));

  if (flutter::Error err = flutter::Run(std::move(opts))) {
    std::printf("%s\n", err.Text().c_str());
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

// The greeter example: a window with the Flutter application beside the executable and
// one plugin of the application's own.

#include <cstdio>
#include <utility>
#include <vector>

#include "greeter_plugin.hpp"
#include "tarnex/shell/application.hpp"

int main() {
  // Lives as long as the process: the application keeps a plain pointer to it.
  static greeter::GreeterPlugin greeter;

  std::vector<flutter::Option> options = {
      flutter::WindowInitialDimensions(640, 480),
      flutter::AddPlugin(&greeter),
  };
  if (flutter::Error err = flutter::Run(std::move(options))) {
    std::printf("%s\n", err.Text().c_str());
    return 1;
  }
  return 0;
}

// Channel dispatch: arbitrary messages from the Dart side, on the built-in plugins' channels
// and others, with and without a reply handle, go through the real messenger into the real
// plugins (support/plugin_host.hpp). Every message that expects a reply gets exactly one,
// on the platform thread; nothing crashes or hangs; every answer on a method channel is
// empty or a wire-clean envelope.
//
// The input is text, one message per line:
//   first line   <pop behaviour 0-4><'c' when the main loop has ended, else anything>
//   message      <channel letter><'r' when it expects a reply, else anything><bytes>
//                channel letters: p flutter/platform, t flutter/textinput,
//                n flutter/navigation, l flutter/lifecycle, k flutter/keyevent;
//                any other letter is a channel of that name that nobody handles
//   "."          one pass of the main loop
//   "="          wait for every answer so far

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/support/plugin_host.hpp"

namespace {

std::string Channel(char letter) {
  switch (letter) {
    case 'p':
      return "flutter/platform";
    case 't':
      return "flutter/textinput";
    case 'n':
      return "flutter/navigation";
    case 'l':
      return "flutter/lifecycle";
    case 'k':
      return "flutter/keyevent";
    default:
      return std::string(1, letter);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto next_line = [&input] {
    const size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
  };

  const std::string_view header = next_line();
  tarnex::fuzz::HostSettings settings;
  // 4 stands for a behaviour the plugin does not know.
  const int pop = header.empty() ? 0 : (static_cast<uint8_t>(header[0]) - '0') % 5;
  settings.pop_behavior = flutter::PopBehavior{pop == 4 ? 7 : pop};
  settings.main_loop_running = header.size() < 2 || header[1] != 'c';
  settings.keyboard_layout = {'X', 'C', 'V', 'A'};

  tarnex::fuzz::PluginHost host(settings);
  for (int n = 0; !input.empty() && n < 64; ++n) {
    const std::string_view line = next_line();
    if (line == ".") {
      host.Pump();
    } else if (line == "=") {
      host.Settle();
    } else if (!line.empty()) {
      const std::string_view bytes = line.substr(line.size() > 1 ? 2 : 1);
      host.Deliver(Channel(line[0]), flutter::Bytes(bytes.begin(), bytes.end()),
                   line.size() > 1 && line[1] == 'r');
    }
  }
  return 0;  // the host settles and checks as it goes
}

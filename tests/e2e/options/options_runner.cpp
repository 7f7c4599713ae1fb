// A launcher for the end-to-end tests of the options: unlike the application's launcher
// it takes its options from the command line, one flag per option, so that one program
// shows the effect of each. Values go to the option functions unchecked, which refuse
// wrong ones themselves.
//
//   tarnex-options-runner [--window-mode N] [--limits MINW MINH MAXW MAXH]
//                         [--pixel-ratio R] [--shortcuts CUT COPY PASTE SELECTALL]
//                         [--assets PATH] [--icu PATH] [--platform-task-runner]
//                         [--loop-trace PATH]
//                         [--brightness N] [--24-hour 0|1] [--text-scale R]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnex/shell/application.hpp"

namespace {

// The next |n| arguments after flag |i|; ends the program when they are missing.
std::vector<std::string> Values(int argc, char** argv, int& i, int n) {
  if (i + n >= argc) {
    std::fprintf(stderr, "%s needs %d value(s)\n", argv[i], n);
    std::exit(2);
  }
  std::vector<std::string> out(argv + i + 1, argv + i + 1 + n);
  i += n;
  return out;
}

int64_t Integer(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<flutter::Option> options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--window-mode") {
      options.push_back(flutter::OptionWindowMode({Integer(Values(argc, argv, i, 1)[0])}));
    } else if (flag == "--limits") {
      const auto v = Values(argc, argv, i, 4);
      options.push_back(flutter::OptionWindowDimensionLimits(Integer(v[0]), Integer(v[1]),
                                                             Integer(v[2]), Integer(v[3])));
    } else if (flag == "--pixel-ratio") {
      options.push_back(flutter::OptionForcePixelRatio(
          std::strtod(Values(argc, argv, i, 1)[0].c_str(), nullptr)));
    } else if (flag == "--shortcuts") {
      const auto v = Values(argc, argv, i, 4);
      options.push_back(flutter::OptionKeyboardLayout(
          {Integer(v[0]), Integer(v[1]), Integer(v[2]), Integer(v[3])}));
    } else if (flag == "--assets") {
      options.push_back(flutter::OptionAssetsPath(Values(argc, argv, i, 1)[0]));
    } else if (flag == "--platform-task-runner") {
      options.push_back(flutter::OptionPlatformTaskRunner());
    } else if (flag == "--loop-trace") {
      options.push_back(flutter::OptionLoopTrace(Values(argc, argv, i, 1)[0]));
    } else if (flag == "--brightness") {
      options.push_back(flutter::OptionPlatformBrightness({Integer(Values(argc, argv, i, 1)[0])}));
    } else if (flag == "--24-hour") {
      options.push_back(flutter::OptionAlwaysUse24HourFormat(Values(argc, argv, i, 1)[0] == "1"));
    } else if (flag == "--text-scale") {
      options.push_back(flutter::OptionTextScaleFactor(
          std::strtod(Values(argc, argv, i, 1)[0].c_str(), nullptr)));
    } else if (flag == "--icu") {
      options.push_back(flutter::OptionICUDataPath(Values(argc, argv, i, 1)[0]));
    } else {
      std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
      return 2;
    }
  }
  if (flutter::Error err = flutter::Run(std::move(options))) {
    std::printf("%s\n", err.Text().c_str());
    std::fflush(stdout);
    return 1;
  }
  return 0;
}

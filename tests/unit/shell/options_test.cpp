/*
 * Checks how options build up a Config and which values they take. An option is a function applied
 * to a Config: one test calls it directly, the others hand a list of options to NewApplication and
 * read the result through Configuration(). Values an option refuses end the process with exit code
 * 1 and one line of text, so those cases run as death tests, outside Windows. SplitArguments and
 * GlfwSizeLimits are plain functions, checked against tables.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "desktop/cmd/options.hpp"
#include "tarnex/shell/application.hpp"
#include "tarnex/shell/process.hpp"

namespace flutter {
namespace {

// A plugin that does nothing, there for its address: the test compares the order of pointers. The
// empty Error it returns stands for success.
struct NamedPlugin : Plugin {
  Error InitPlugin(plugin::BinaryMessenger&) override { return {}; }
};

TEST(SplitArguments, KeepsEveryElement) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // The number of elements is the number of semicolons plus one, so an empty text gives one empty
  // element and not an empty list. Blanks are kept: " a ;;b" holds two semicolons and gives " a ",
  // "" and "b".
  const Case cases[] = {
      {"", {""}},
      {";", {"", ""}},
      {"a;b", {"a", "b"}},
      {"a;", {"a", ""}},
      {" a ;;b", {" a ", "", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop::SplitArguments(c.text), c.want) << c.text;
}

TEST(OptionVMArguments, PutsAnEmptyProgramNameFirst) {
  Config c;
  // Even an empty list leaves one element, the empty program name, so the caller's first argument
  // lands at index 1.
  OptionVMArguments({})(c);
  EXPECT_EQ(c.vm_arguments, std::vector<std::string>{""});
  OptionVMArguments({"a", "b"})(c);
  OptionVMArguments({"x"})(c);  // the later list replaces the earlier one
  EXPECT_EQ(c.vm_arguments, (std::vector<std::string>{"", "x"}));
}

TEST(NewApplication, StartsFromTheDefaults) {
  auto app = NewApplication({});
  const Config& c = app->Configuration();
  EXPECT_EQ(c.window_initial_dimensions.width, 800);
  EXPECT_EQ(c.window_initial_dimensions.height, 600);
  EXPECT_EQ(c.window_mode, WindowModeDefault);
  EXPECT_TRUE(c.vm_arguments.empty());
  EXPECT_FALSE(c.window_icon_provider);
  EXPECT_EQ(c.window_dimension_limits.min_width, 0);
  EXPECT_EQ(c.force_pixel_ratio, 0);
  // GLFW's key codes for letters are their upper-case ASCII codes: 88 is X, 67 is C, 86 is V and
  // 65 is A.
  EXPECT_EQ(c.keyboard_layout.Cut, 88);
  EXPECT_EQ(c.keyboard_layout.Copy, 67);
  EXPECT_EQ(c.keyboard_layout.Paste, 86);
  EXPECT_EQ(c.keyboard_layout.SelectAll, 65);
  EXPECT_EQ(c.plugins, Process::Get().Builtins().List());
}

TEST(NewApplication, CallersPluginsComeBeforeTheBuiltInOnes) {
  // The configuration holds bare pointers to the plugins, so both must live as long as it is used.
  NamedPlugin a, b;
  // The size option between the two plugins shows that other options do not disturb the order in
  // which plugins are added.
  auto app = NewApplication({AddPlugin(&a), WindowInitialDimensions(1, 1), AddPlugin(&b)});
  std::vector<Plugin*> want = {&a, &b};
  for (Plugin* p : Process::Get().Builtins().List()) want.push_back(p);
  EXPECT_EQ(app->Configuration().plugins, want);
  EXPECT_EQ(app->Configuration().window_initial_dimensions.width, 1);
  EXPECT_EQ(app->Configuration().window_initial_dimensions.height, 1);
}

TEST(Options, AcceptedValuesReachTheConfiguration) {
  // 32 and 348 are the two ends of the accepted key codes. The maximum width of 0 passes although
  // the minimum is 300, because 0 means no limit and is not compared with the minimum.
  auto app = NewApplication({
      OptionWindowMode(WindowModeBorderless),
      OptionWindowDimensionLimits(300, 200, 0, 480),
      OptionForcePixelRatio(2.5),
      OptionKeyboardLayout({32, 75, 348, 65}),
      OptionAssetsPath("relative/assets"),
      OptionICUDataPath(""),
  });
  const Config& c = app->Configuration();
  EXPECT_EQ(c.window_mode, WindowModeBorderless);
  EXPECT_EQ(c.window_dimension_limits.min_width, 300);
  EXPECT_EQ(c.window_dimension_limits.min_height, 200);
  EXPECT_EQ(c.window_dimension_limits.max_width, 0);
  EXPECT_EQ(c.window_dimension_limits.max_height, 480);
  EXPECT_EQ(c.force_pixel_ratio, 2.5);
  EXPECT_EQ(c.keyboard_layout.Cut, 32);
  EXPECT_EQ(c.keyboard_layout.Copy, 75);
  EXPECT_EQ(c.keyboard_layout.Paste, 348);
  EXPECT_EQ(c.keyboard_layout.SelectAll, 65);
  EXPECT_EQ(c.flutter_assets_path, "relative/assets");  // as given, not resolved
  EXPECT_EQ(c.icu_data_path, "");
}

TEST(GlfwSizeLimits, ZeroIsNoLimit) {
  constexpr int kDontCare = -1;  // GLFW_DONT_CARE
  constexpr int kUnbounded = 1 << 20;
  struct Case {
    WindowDimensionLimits limits;
    std::optional<std::array<int, 4>> want;
  };
  // Four zeros mean that no limits need setting at all. With both maximums 0, both become "don't
  // care"; with just one of them 0, as in {300, 0, 0, 480}, it becomes 2^20 = 1048576 instead. The
  // same number caps a maximum that does not fit an int, such as 2^40.
  const Case cases[] = {
      {{0, 0, 0, 0}, std::nullopt},
      {{300, 200, 0, 0}, std::array{300, 200, kDontCare, kDontCare}},
      {{0, 0, 640, 480}, std::array{0, 0, 640, 480}},
      {{300, 0, 0, 480}, std::array{300, 0, kUnbounded, 480}},
      {{0, 0, int64_t{1} << 40, 480}, std::array{0, 0, kUnbounded, 480}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlfwSizeLimits(c.limits), c.want)
        << c.limits.min_width << " " << c.limits.min_height << " " << c.limits.max_width << " "
        << c.limits.max_height;
  }
}

#ifndef _WIN32
// The line goes to standard output; the death test reads standard error, so the child
// sends one to the other before it makes the option.
void MakeOption(const std::function<Option()>& make) {
  // Text still buffered for standard output would otherwise come out after the switch, on standard
  // error, and spoil the exact match.
  std::fflush(stdout);
  // Descriptor 1 becomes a copy of descriptor 2. The call runs in the death test's child, so the
  // parent's output stays as it was.
  dup2(2, 1);
  (void)make();
}

// |line| as a regular expression that matches exactly it.
std::string Exactly(const std::string& line) {
  // The anchors are needed because a death test accepts a match anywhere in the output.
  std::string out = "^";
  for (char ch : line) {
    // Characters with a meaning in regular expressions are escaped: "0 (light)" becomes "0
    // \(light\)".
    if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr) out += '\\';
    out += ch;
  }
  return out + "\n$";
}

TEST(OptionsDeathTest, RefuseValuesWrongOnTheirFace) {
  // The child starts the program afresh instead of going on from a fork, which could hang on a
  // lock held by another thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The end shared by the messages for the pixel ratio and the text scale factor; despite its name
  // it is a text, not a number.
  const std::string nan = "a finite number above 0";
  struct Case {
    std::function<Option()> make;
    std::string line;
  };
  // A size of 0 by 0 is reported for its width, so the width is checked first. A maximum of 299 is
  // refused beside a minimum of 300, though 0 would pass.
  const Case cases[] = {
      {[] { return WindowInitialDimensions(0, 600); },
       "invalid initial value for width, must be 1 or greater"},
      {[] { return WindowInitialDimensions(0, 0); },
       "invalid initial value for width, must be 1 or greater"},
      {[] { return WindowInitialDimensions(800, -1); },
       "invalid initial value for height, must be 1 or greater"},
      {[] { return OptionWindowMode(WindowMode{3}); },
       "invalid value for window mode, must be 0 (default), 1 (borderless) or 2 (borderless "
       "full screen)"},
      {[] { return OptionWindowMode(WindowMode{-1}); },
       "invalid value for window mode, must be 0 (default), 1 (borderless) or 2 (borderless "
       "full screen)"},
      {[] { return OptionWindowDimensionLimits(-1, 0, 0, 0); },
       "invalid value for min_width, must be 0 or greater"},
      {[] { return OptionWindowDimensionLimits(0, 0, 0, -5); },
       "invalid value for max_height, must be 0 or greater"},
      {[] { return OptionWindowDimensionLimits(300, 200, 299, 480); },
       "invalid value for max_width, must be 0 (no limit) or min_width or greater"},
      {[] { return OptionWindowDimensionLimits(300, 200, 0, 100); },
       "invalid value for max_height, must be 0 (no limit) or min_height or greater"},
      {[] { return OptionForcePixelRatio(0); },
       "invalid value for the forced pixel ratio, must be " + nan},
      {[] { return OptionForcePixelRatio(-1.5); },
       "invalid value for the forced pixel ratio, must be " + nan},
      {[] { return OptionForcePixelRatio(std::nan("")); },
       "invalid value for the forced pixel ratio, must be " + nan},
      {[] { return OptionForcePixelRatio(HUGE_VAL); },
       "invalid value for the forced pixel ratio, must be " + nan},
      {[] { return OptionPlatformBrightness(Brightness{2}); },
       "invalid value for the platform brightness, must be 0 (light) or 1 (dark)"},
      {[] { return OptionTextScaleFactor(0); },
       "invalid value for the text scale factor, must be " + nan},
      {[] { return OptionTextScaleFactor(std::nan("")); },
       "invalid value for the text scale factor, must be " + nan},
      {[] { return OptionTextScaleFactor(-HUGE_VAL); },
       "invalid value for the text scale factor, must be " + nan},
      {[] {
         // 31 lies just below the accepted range, and 349 in the next case just above it.
         return OptionKeyboardLayout({31, 67, 86, 65});
       },
       "invalid value for keyboard shortcut Cut, must be a GLFW key code from 32 to 348"},
      {[] {
         return OptionKeyboardLayout({88, 67, 86, 349});
       },
       "invalid value for keyboard shortcut SelectAll, must be a GLFW key code from 32 to 348"},
      {[] {
         return OptionKeyboardLayout({88, -1, 86, 65});
       },
       "invalid value for keyboard shortcut Copy, must be a GLFW key code from 32 to 348"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(MakeOption(c.make), testing::ExitedWithCode(1), Exactly("tarnex: " + c.line + "."))
        << c.line;
  }
}
#endif

}  // namespace
}  // namespace flutter

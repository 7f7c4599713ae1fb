#include <gtest/gtest.h>

#include <cstdio>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "desktop/cmd/options.hpp"
#include "tarnex/shell/application.hpp"
#include "tarnex/shell/process.hpp"

namespace flutter {
namespace {

struct NamedPlugin : Plugin {
  Error InitPlugin(plugin::BinaryMessenger&) override { return {}; }
};

TEST(SplitArguments, KeepsEveryElement) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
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
  EXPECT_EQ(c.keyboard_layout.Cut, 88);
  EXPECT_EQ(c.keyboard_layout.Copy, 67);
  EXPECT_EQ(c.keyboard_layout.Paste, 86);
  EXPECT_EQ(c.keyboard_layout.SelectAll, 65);
  EXPECT_EQ(c.plugins, Process::Get().Builtins().List());
}

TEST(NewApplication, CallersPluginsComeBeforeTheBuiltInOnes) {
  NamedPlugin a, b;
  auto app = NewApplication({AddPlugin(&a), WindowInitialDimensions(1, 1), AddPlugin(&b)});
  std::vector<Plugin*> want = {&a, &b};
  for (Plugin* p : Process::Get().Builtins().List()) want.push_back(p);
  EXPECT_EQ(app->Configuration().plugins, want);
  EXPECT_EQ(app->Configuration().window_initial_dimensions.width, 1);
  EXPECT_EQ(app->Configuration().window_initial_dimensions.height, 1);
}

#ifndef _WIN32
// The message goes to standard output; the death test reads standard error, so the
// child sends one to the other.
void Dimensions(int64_t width, int64_t height) {
  std::fflush(stdout);
  dup2(2, 1);
  (void)WindowInitialDimensions(width, height);
}

TEST(WindowInitialDimensionsDeathTest, RefusesValuesBelowOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Dimensions(0, 600), testing::ExitedWithCode(1),
              "^tarnex: invalid initial value for width, must be 1 or greater\\.\n$");
  EXPECT_EXIT(Dimensions(0, 0), testing::ExitedWithCode(1),
              "^tarnex: invalid initial value for width, must be 1 or greater\\.\n$");
  EXPECT_EXIT(Dimensions(800, -1), testing::ExitedWithCode(1),
              "^tarnex: invalid initial value for height, must be 1 or greater\\.\n$");
}
#endif

}  // namespace
}  // namespace flutter

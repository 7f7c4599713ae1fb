#include <gtest/gtest.h>

#include <cstdio>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "desktop/cmd/options.hpp"
#include "tarnex/application.hpp"
#include "tarnex/builtin_plugins.hpp"

namespace flutter {
namespace {

struct namedPlugin : Plugin {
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
  for (const Case& c : cases) EXPECT_EQ(desktop::splitArguments(c.text), c.want) << c.text;
}

TEST(OptionVMArguments, PutsAnEmptyProgramNameFirst) {
  config c;
  OptionVMArguments({})(c);
  EXPECT_EQ(c.vmArguments, std::vector<std::string>{""});
  OptionVMArguments({"a", "b"})(c);
  OptionVMArguments({"x"})(c);  // the later list replaces the earlier one
  EXPECT_EQ(c.vmArguments, (std::vector<std::string>{"", "x"}));
}

TEST(NewApplication, StartsFromTheDefaults) {
  auto app = NewApplication({});
  const config& c = app->Config();
  EXPECT_EQ(c.windowInitialDimensions.width, 800);
  EXPECT_EQ(c.windowInitialDimensions.height, 600);
  EXPECT_EQ(c.windowMode, WindowModeDefault);
  EXPECT_TRUE(c.vmArguments.empty());
  EXPECT_FALSE(c.windowIconProvider);
  EXPECT_EQ(c.windowDimensionLimits.minWidth, 0);
  EXPECT_EQ(c.forcePixelRatio, 0);
  EXPECT_EQ(c.keyboardLayout.Cut, 88);
  EXPECT_EQ(c.keyboardLayout.Copy, 67);
  EXPECT_EQ(c.keyboardLayout.Paste, 86);
  EXPECT_EQ(c.keyboardLayout.SelectAll, 65);
  EXPECT_EQ(c.plugins, builtinPlugins());
}

TEST(NewApplication, CallersPluginsComeBeforeTheBuiltInOnes) {
  namedPlugin a, b;
  auto app = NewApplication({AddPlugin(&a), WindowInitialDimensions(1, 1), AddPlugin(&b)});
  std::vector<Plugin*> want = {&a, &b};
  for (Plugin* p : builtinPlugins()) want.push_back(p);
  EXPECT_EQ(app->Config().plugins, want);
  EXPECT_EQ(app->Config().windowInitialDimensions.width, 1);
  EXPECT_EQ(app->Config().windowInitialDimensions.height, 1);
}

#ifndef _WIN32
// The message goes to standard output; the death test reads standard error, so the
// child sends one to the other.
void dimensions(int64_t width, int64_t height) {
  std::fflush(stdout);
  dup2(2, 1);
  (void)WindowInitialDimensions(width, height);
}

TEST(WindowInitialDimensionsDeathTest, RefusesValuesBelowOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(dimensions(0, 600), testing::ExitedWithCode(1),
              "^tarnex: invalid initial value for width, must be 1 or greater\\.\n$");
  EXPECT_EXIT(dimensions(0, 0), testing::ExitedWithCode(1),
              "^tarnex: invalid initial value for width, must be 1 or greater\\.\n$");
  EXPECT_EXIT(dimensions(800, -1), testing::ExitedWithCode(1),
              "^tarnex: invalid initial value for height, must be 1 or greater\\.\n$");
}
#endif

}  // namespace
}  // namespace flutter

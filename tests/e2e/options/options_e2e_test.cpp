// The library's options in the real window system: a launcher that takes them from its
// command line runs under Xvfb + openbox, and each test shows one option's effect on the
// window or on what the stand-in engine receives.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bundle.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

class OptionsE2eTest : public RunnerE2eTest {
 protected:
  void SetUp() override { StartX(); }

  // Lays out a bundle with the options launcher beside the runner (and the engine library
  // in |engine_dir|, a folder below the build's bundle directory, as its engine when
  // given), starts the launcher with |args| and waits for its window and its first metrics.
  void Launch(const std::vector<std::string>& args, const std::string& engine_dir = "") {
    auto [bundle, err] = Bundle::Create();
    ASSERT_FALSE(err) << err.Text();
    bundle_ = std::move(bundle);
    const RunnerBuild& build = TheRunnerBuild();
    const std::string program = build.Program("tarnex-options-runner");
    const std::string launcher = bundle_->Dir() + "/" + program;
    std::error_code ec;
    std::filesystem::copy_file(build.dir + "/" + program, launcher, ec);
    ASSERT_FALSE(ec) << ec.message();
    if (!engine_dir.empty()) {
      flutter::Error engine_err = bundle_->UseEngine(engine_dir);
      ASSERT_FALSE(engine_err) << engine_err.Text();
    }
    auto [app, app_err] = bundle_->Launch(*x_, launcher, args);
    ASSERT_FALSE(app_err) << app_err.Text();
    app_ = std::move(app);
    window_ = x_->WaitForWindowOf(app_->Pid());
    ASSERT_NE(window_, 0u) << app_->Stdout();
    ASSERT_NE(bundle_->Record().WaitForKind("metrics"), nullptr) << bundle_->Record().Text();
  }

  // Waits for a metrics event of |width| x |height|.
  const Json* MetricsOf(int width, int height) {
    return bundle_->Record().WaitFor([&](const Json& e) {
      return KindOf(e) == "metrics" && NumberMember(e, "width") == width &&
             NumberMember(e, "height") == height;
    });
  }
};

TEST_F(OptionsE2eTest, WindowMode_BorderlessAsksForNoDecorations) {
  Launch({"--window-mode", "1"});
  // The Motif hints, which window managers read: flags "decorations", decorations none.
  EXPECT_EQ(x_->Property(window_, "_MOTIF_WM_HINTS").value, "0x2, 0x0, 0x0, 0x0, 0x0");
  EXPECT_EQ(x_->Property(window_, "_NET_FRAME_EXTENTS").value, "0, 0, 0, 0");
}

TEST_F(OptionsE2eTest, WindowDimensionLimits_BoundResizing) {
  Launch({"--limits", "300", "200", "640", "480"});
  const std::string id = XServer::Hex(window_);
  Xdotool({"windowsize", id, "1000", "900"});
  EXPECT_NE(MetricsOf(640, 480), nullptr) << bundle_->Record().Text();
  Xdotool({"windowsize", id, "100", "50"});
  EXPECT_NE(MetricsOf(300, 200), nullptr) << bundle_->Record().Text();
}

TEST_F(OptionsE2eTest, WindowDimensionLimits_ZeroLeavesABoundOpen) {
  Launch({"--limits", "0", "0", "640", "0"});
  Xdotool({"windowsize", XServer::Hex(window_), "1000", "900"});
  EXPECT_NE(MetricsOf(640, 900), nullptr) << bundle_->Record().Text();
}

TEST_F(OptionsE2eTest, ForcePixelRatio_ReplacesTheComputedRatio) {
  // Without it the 96 dpi screen gives 1.0, with a diagnostic line.
  Launch({"--pixel-ratio", "2.5"});
  Xdotool({"windowsize", XServer::Hex(window_), "700", "500"});
  ASSERT_NE(MetricsOf(700, 500), nullptr) << bundle_->Record().Text();
  for (const Json* m : bundle_->Record().OfKind("metrics")) {
    EXPECT_EQ(NumberMember(*m, "pixel_ratio"), 2.5) << ToJson(m);
  }
  EXPECT_EQ(app_->Stdout().find("pixelRatio"), std::string::npos) << app_->Stdout();
}

TEST_F(OptionsE2eTest, KeyboardLayout_MovesTheCopyShortcut) {
  Launch({"--shortcuts", "88", "75", "86", "65"});  // copy on K (GLFW_KEY_K)
  Xdotool({"windowactivate", "--sync", XServer::Hex(window_)});
  EXPECT_EQ(CallFromDart("flutter/textinput",
                         JsonMethodCall("TextInput.setClient", R"([1,{"inputAction":"done"}])")),
            "[null]");
  EXPECT_EQ(CallFromDart("flutter/textinput", JsonMethodCall("TextInput.setEditingState",
                                                             R"({"text":"moved","selectionBase":0,)"
                                                             R"("selectionExtent":5})")),
            "[null]");
  Xdotool({"key", "--clearmodifiers", "ctrl+k"});
  EXPECT_TRUE(WaitUntil([&] { return x_->Clipboard().value == "moved"; })) << x_->Clipboard().value;
}

// The settings go out once, after the run and before the first metrics (so before the
// first frame), with every field: the options' values, or Linux's defaults (the JSON
// writer writes 1.0 as 1; the framework reads any number).
class SettingsE2eTest : public OptionsE2eTest {
 protected:
  void ExpectSettings(const std::vector<std::string>& args, const std::string& want) {
    Launch(args);
    if (HasFatalFailure()) return;
    EXPECT_EQ(SentOn("flutter/settings"), std::vector<std::string>{want});
    // In the record's order: the run, the settings, then the first metrics.
    std::vector<std::string> order;
    for (const Json& e : bundle_->Record().Poll()) {
      const std::string kind = KindOf(e);
      if (kind == "run" || kind == "metrics" ||
          (kind == "message" && StringMember(e, "channel") == "flutter/settings")) {
        order.push_back(kind);
      }
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
              (std::vector<std::string>{"run", "message", "metrics"}));
  }
};

TEST_F(SettingsE2eTest, Defaults_LightTwelveHourScaleOne) {
  ExpectSettings(
      {}, R"({"textScaleFactor":1,"alwaysUse24HourFormat":false,"platformBrightness":"light"})");
}

TEST_F(SettingsE2eTest, Options_SetEachField) {
  ExpectSettings(
      {"--brightness", "1", "--24-hour", "1", "--text-scale", "1.25"},
      R"({"textScaleFactor":1.25,"alwaysUse24HourFormat":true,"platformBrightness":"dark"})");
}

TEST_F(SettingsE2eTest, Options_OneSetTheOthersDefault) {
  ExpectSettings(
      {"--text-scale", "0.5"},
      R"({"textScaleFactor":0.5,"alwaysUse24HourFormat":false,"platformBrightness":"light"})");
}

TEST_F(OptionsE2eTest, AssetsAndIcuPaths_ReachTheEngineAsGiven) {
  // Relative to the runner's working directory T/cwd, and handed over unresolved.
  Launch({"--assets", "../bundle/flutter_assets", "--icu", "../bundle/icudtl.dat"});
  const Json* run = bundle_->Record().WaitForKind("run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(StringMember(*run, "assets_path"), "../bundle/flutter_assets");
  EXPECT_EQ(StringMember(*run, "icu_data_path"), "../bundle/icudtl.dat");
}

// The engine's tasks for the main thread, messages among them, run through the task runner
// at their times; the answers are those of the flush loop, and the stand-in sees no breach
// (a task run twice, early, elsewhere or after the shutdown) up to a clean close.
TEST_F(OptionsE2eTest, PlatformTaskRunner_RunsTheEnginesTasks) {
  Launch({"--platform-task-runner"});
  const Json* run = bundle_->Record().WaitForKind("run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(NumberMember(*run, "platform_task_runner_size"), 32);
  EXPECT_EQ(CallFromDart("flutter/platform",
                         JsonMethodCall("Clipboard.setData", R"({"text":"from a task"})")),
            "[null]");
  EXPECT_EQ(
      CallFromDart("flutter/platform", JsonMethodCall("Clipboard.getData", R"("text/plain")")),
      R"([{"text":"from a task"}])");
  const uint64_t later = 1000;
  ASSERT_FALSE(
      SendFromDart(bundle_->ControlPath(),
                   DartMessage{"flutter/platform",
                               JsonMethodCall("SystemChrome.setApplicationSwitcherDescription",
                                              R"({"label":"due later"})"),
                               std::nullopt, true, later, 300}));
  const Json* answer = bundle_->Record().WaitFor(
      [&](const Json& e) { return KindOf(e) == "response" && NumberMember(e, "id") == later; });
  ASSERT_NE(answer, nullptr) << bundle_->Record().Text();
  EXPECT_EQ(StringMember(*answer, "data"), "[null]");
  EXPECT_EQ(x_->Property(window_, "_NET_WM_NAME").value, "\"due later\"");
  EXPECT_EQ(app_->Stdout().find("FlutterEngineRunTask"), std::string::npos) << app_->Stdout();
}

TEST_F(OptionsE2eTest, PlatformTaskRunner_EngineWithoutOneGetsTheFlushLoop) {
  Launch({"--platform-task-runner"}, "without_task_runners");
  const Json* run = bundle_->Record().WaitForKind("run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(NumberMember(*run, "custom_task_runners_size"), 0);
  EXPECT_EQ(CallFromDart("flutter/platform",
                         JsonMethodCall("SystemChrome.setApplicationSwitcherDescription",
                                        R"({"label":"flushed"})")),
            "[null]");
  const std::string out = app_->Stdout();
  const std::string line =
      "tarnex: the engine has no FlutterEngineRunTask or FlutterEngineGetCurrentTime, so the main "
      "loop flushes its tasks every 16 ms instead of running a platform task runner\n";
  ASSERT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(out.find("FlutterEngineRunTask", out.find(line) + line.size()), std::string::npos)
      << out;
}

}  // namespace
}  // namespace tarnex::testing

// The real runner under Xvfb + openbox with the stand-in engine: the window it opens,
// what reaches the engine at start, closing, and every start-up failure a user can meet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/bundle.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// |out| without the line the runner prints when Xvfb's monitor gives a pixel ratio below
// 1.0 (Xvfb reports 96 dots per inch to GLFW); the metrics tests look at that line.
std::string WithoutPixelRatioDiagnostic(const std::string& out) {
  const std::string diagnostic = "tarnex: calculated pixelRatio limited to a minimum of 1.0.";
  std::string kept;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    end = end == std::string::npos ? out.size() : end + 1;
    std::string line = out.substr(start, end - start);
    if (line.rfind(diagnostic, 0) != 0) kept += line;
    start = end;
  }
  return kept;
}

// An image file made by ImageMagick at test time, e.g. Convert({"-size", "4x4", "xc:red"}, "png").
std::string Convert(const std::vector<std::string>& args, const std::string& format) {
  auto [dir, err] = TempDir::Create("tarnex-convert");
  if (err) return "";
  std::string path = dir->Path() + "/image";
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(format + ":" + path);
  CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.status, 0) << "convert: " << r.err;
  return ReadFile(path);
}

// Each test lays out its own bundle and starts the runner itself.
class ShellTest : public RunnerE2eTest {
 protected:
  void SetUp() override { StartX(); }

  // Lays out a fresh bundle that tells the stand-in engine |scenario|.
  void MakeBundle(const Scenario& scenario = {}) {
    auto [bundle, err] = Bundle::Create(scenario);
    ASSERT_FALSE(err) << err.Text();
    bundle_ = std::move(bundle);
  }

  // Starts the runner of the bundle (through |path| when given).
  void Launch(const std::string& path = "") {
    auto [app, err] = bundle_->Launch(*x_, path);
    ASSERT_FALSE(err) << err.Text();
    app_ = std::move(app);
  }

  // Starts the runner and waits until its window is shown; returns the window (also
  // window_, which the fixture closes at the end).
  WindowId LaunchAndWaitForWindow(const std::string& path = "") {
    Launch(path);
    if (app_ == nullptr) return 0;
    window_ = x_->WaitForWindowOf(app_->Pid());
    EXPECT_NE(window_, 0u) << "no window; the runner "
                           << (app_->Running() ? "still runs" : "has exited") << "\n"
                           << app_->Stdout();
    return window_;
  }

  // The runner showing |window| found the icon and the bundle's assets.
  void ExpectIconAndAssetsFound(WindowId window) {
    ASSERT_NE(window, 0u);
    std::vector<uint32_t> icon = x_->CardinalProperty(window, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u);
    EXPECT_EQ(icon.size(), 2u + size_t{icon[0]} * icon[1]);
    // The stand-in found the scenario, so it looked in the bundle's flutter_assets.
    const Json* run = bundle_->Record().WaitForKind("run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(StringMember(*run, "assets_path"), TheRunnerBuild().SeenPath(bundle_->AssetsDir()));
    EXPECT_EQ(StringMember(*run, "icu_data_path"),
              TheRunnerBuild().SeenPath(bundle_->IcuDataPath()));
  }
};

TEST_F(ShellTest, Start_Shows800x600WindowTitledLoadingWithTheIcon) {
  MakeBundle();
  // Not square, so swapped dimensions show; half-transparent red, so premultiplied
  // alpha would show as a darker red.
  std::string icon = Convert({"-size", "48x20", "xc:rgba(255,0,0,0.5)"}, "png");
  ASSERT_FALSE(icon.empty());
  ASSERT_FALSE(bundle_->ReplaceIcon(icon));
  WindowId window = LaunchAndWaitForWindow();
  ASSERT_NE(window, 0u);

  auto [size, size_err] = x_->WindowSize(window);
  ASSERT_FALSE(size_err) << size_err.Text();
  EXPECT_EQ(size, std::make_pair(800, 600));

  EXPECT_EQ(x_->Property(window, "_NET_WM_NAME").value, Quoted("Loading.."));
  EXPECT_EQ(x_->Property(window, "WM_NAME").value, Quoted("Loading.."));

  // _NET_WM_ICON: width, height, then one ARGB cardinal per pixel.
  std::vector<uint32_t> cardinals = x_->CardinalProperty(window, "_NET_WM_ICON");
  ASSERT_EQ(cardinals.size(), 2u + 48u * 20u);
  EXPECT_EQ(cardinals[0], 48u);
  EXPECT_EQ(cardinals[1], 20u);
  const uint32_t pixel = cardinals[2];
  EXPECT_NEAR(static_cast<int>(pixel >> 24), 128, 1) << std::hex << pixel;
  EXPECT_EQ(pixel & 0xffffffu, 0xff0000u) << std::hex << pixel;
}

TEST_F(ShellTest, Start_ShowsTheEnginesFirstFrame) {
  Scenario scenario;
  scenario.clear_color = {0.2, 0.4, 0.2};
  MakeBundle(scenario);
  WindowId window = LaunchAndWaitForWindow();
  ASSERT_NE(window, 0u);

  // The engine draws once before it knows the size; the frame that counts is the one
  // drawn for the first metrics.
  const Json* frame = bundle_->Record().WaitFor(
      [](const Json& e) { return KindOf(e) == "frame" && NumberMember(e, "width") == 800; });
  ASSERT_NE(frame, nullptr) << bundle_->Record().Text();
  EXPECT_EQ(NumberMember(*frame, "height"), 600);
  EXPECT_EQ(BoolMember(*frame, "drawn"), true);

  // The stand-in's picture: the background, a bar along the top and an orange square in
  // the middle; the bar shows the picture is not upside down. The X server may show the
  // presented frame a moment later, so wait for the colours rather than take one picture.
  struct Spot {
    int x, y, r, g, b;
  };
  const Spot spots[] = {
      {80, 300, 51, 102, 51},   // background (the scenario's clear colour)
      {400, 300, 255, 153, 0},  // centre square
      {400, 20, 33, 150, 242},  // top bar
  };
  std::string seen;
  bool shown = WaitUntil(
      [&] {
        auto [image, err] = x_->Capture(window);
        if (err || image.width != 800 || image.height != 600) return false;
        seen.clear();
        bool all = true;
        for (const Spot& s : spots) {
          Image::Pixel p = image.At(s.x, s.y);
          seen += " (" + std::to_string(p.r) + "," + std::to_string(p.g) + "," +
                  std::to_string(p.b) + ")";
          all = all && std::abs(p.r - s.r) <= 2 && std::abs(p.g - s.g) <= 2 &&
                std::abs(p.b - s.b) <= 2;
        }
        return all;
      },
      kE2eTimeout);
  EXPECT_TRUE(shown) << "background, centre, top bar:" << seen;
  if (!shown) (void)x_->SaveScreenshot(window, bundle_->Dir() + "/../screenshot.png");
}

TEST_F(ShellTest, Start_GivesEngineEmptyCommandLinePathsBesideExecutableAndFirstMetrics) {
  MakeBundle();
  ASSERT_NE(LaunchAndWaitForWindow(), 0u);
  auto& record = bundle_->Record();

  const Json* run = record.WaitForKind("run");
  ASSERT_NE(run, nullptr) << app_->Stdout();
  EXPECT_EQ(NumberMember(*run, "result"), 0);
  EXPECT_EQ(NumberMember(*run, "argc"), 2);
  EXPECT_EQ(ToJson(Member(*run, "argv")), R"(["",""])");
  EXPECT_EQ(StringMember(*run, "assets_path"), TheRunnerBuild().SeenPath(bundle_->AssetsDir()));
  EXPECT_EQ(StringMember(*run, "icu_data_path"),
            TheRunnerBuild().SeenPath(bundle_->IcuDataPath()));

  const Json* metrics = record.WaitForKind("metrics");
  ASSERT_NE(metrics, nullptr) << record.Text();
  EXPECT_EQ(NumberMember(*metrics, "width"), 800);
  EXPECT_EQ(NumberMember(*metrics, "height"), 600);
  EXPECT_GE(NumberMember(*metrics, "pixel_ratio").value_or(0), 1.0);
  EXPECT_EQ(BoolMember(*metrics, "platform_thread"), true);
}

// A launcher built with the engine arguments "--a;--b": the engine gets exactly those
// after the empty first one. The stand-in refuses the run, so the runner ends at once.
TEST_F(ShellTest, Start_EngineArgumentsFixedAtBuildTime_FollowTheEmptyFirstOne) {
  Scenario scenario;
  scenario.run_result = 1;
  MakeBundle(scenario);
  const RunnerBuild& build = TheRunnerBuild();
  const std::string launcher = bundle_->Dir() + "/" + build.Program("tarnex-desktop-vm-arguments");
  std::error_code ec;
  std::filesystem::copy_file(build.dir + "/" + build.Program("tarnex-desktop-vm-arguments"),
                             launcher, ec);
  ASSERT_FALSE(ec) << ec.message();
  Launch(launcher);
  EXPECT_EQ(app_->Wait(), 1) << app_->Stdout();
  const Json* run = bundle_->Record().WaitForKind("run");
  ASSERT_NE(run, nullptr) << bundle_->Record().Text();
  EXPECT_EQ(NumberMember(*run, "argc"), 3);
  EXPECT_EQ(ToJson(Member(*run, "argv")), R"(["","--a","--b"])");
}

TEST_F(ShellTest, Close_ThroughWindowManager_ShutsEngineDownAndExitsZero) {
  MakeBundle();
  WindowId window = LaunchAndWaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_NE(bundle_->Record().WaitForKind("frame"), nullptr);

  CloseAndCheck();  // also checks the engine's shutdown
  EXPECT_EQ(WithoutPixelRatioDiagnostic(app_->Stdout()), "tarnex: closing application\n");
}

TEST_F(ShellTest, Idle_WindowWithoutEvents_StillDeliversEngineMessages) {
  MakeBundle();
  WindowId window = LaunchAndWaitForWindow();
  ASSERT_NE(window, 0u);
  ASSERT_NE(bundle_->Record().WaitForKind("frame"), nullptr);

  // Nothing touches the window: only the loop's own wake-ups can flush the engine.
  DartMessage message{.channel = "tarnex/e2e", .text = "ping", .expects_response = false, .id = 7};
  ASSERT_FALSE(SendFromDart(bundle_->ControlPath(), message));
  const Json* delivered = bundle_->Record().WaitFor(
      [](const Json& e) { return KindOf(e) == "deliver" && NumberMember(e, "id") == 7; });
  ASSERT_NE(delivered, nullptr) << bundle_->Record().Text();
  EXPECT_EQ(StringMember(*delivered, "channel"), "tarnex/e2e");
  EXPECT_EQ(StringMember(*delivered, "data"), "ping");
}

TEST_F(ShellTest, Start_ThroughSymbolicLink_FindsIconAndAssetsBesideTarget) {
  MakeBundle();
  auto [link, err] = bundle_->LinkToExecutable();
  ASSERT_FALSE(err) << err.Text();
  ExpectIconAndAssetsFound(LaunchAndWaitForWindow(link));
}

// The path is UTF-8 inside the runner and wide for Windows; the icon and the assets are
// found all the same.
TEST_F(ShellTest, Start_FromFolderNamedBeyondAscii_FindsIconAndAssets) {
  auto [bundle, err] = Bundle::Create({}, "Grüße ✓ 東京");
  ASSERT_FALSE(err) << err.Text();
  bundle_ = std::move(bundle);
  ExpectIconAndAssetsFound(LaunchAndWaitForWindow());
}

// Start-up failures: one line on stdout, exit status 1, and the engine is not run
// (icon) or never shut down (refusal: the process ends at once, without teardown).
struct FailureCase {
  const char* name;
  std::function<void(Bundle&, Scenario&)> prepare;
  std::string line;  // the whole of stdout, without its line break
  bool engine_runs = false;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

std::string DemoIcon() { return ReadFile(BuildBundleDir() + "/assets/icon.png"); }

std::string TruncatedDemoIcon() {
  std::string png = DemoIcon();
  return png.substr(0, png.size() / 2);
}

// The demo icon with one bit flipped in its first IDAT chunk: at |offset| from the start
// of the chunk's data, or, with |offset| -1, in the chunk's CRC.
std::string DemoIconWithIdatBitFlipped(long offset) {
  std::string png = DemoIcon();
  size_t type = png.find("IDAT");
  if (type == std::string::npos || type < 4) return png;
  size_t length = 0;
  for (size_t i = type - 4; i < type; ++i) length = length * 256 + static_cast<uint8_t>(png[i]);
  size_t at = type + 4 + (offset < 0 ? length : static_cast<size_t>(offset));
  if (at < png.size()) png[at] ^= 0x01;
  return png;
}

// Tools append data after a PNG's end chunk; it is no part of the image (as for libpng).
TEST_F(ShellTest, Start_WithTrailingDataAfterTheIcon_ShowsTheIcon) {
  MakeBundle();
  ASSERT_FALSE(bundle_->ReplaceIcon(DemoIcon() + "trailing data after the end chunk"));
  WindowId window = LaunchAndWaitForWindow();
  ASSERT_NE(window, 0u);

  std::vector<uint32_t> icon = x_->CardinalProperty(window, "_NET_WM_ICON");
  ASSERT_GE(icon.size(), 2u);
  EXPECT_EQ(icon[0], 64u);
  EXPECT_EQ(icon[1], 64u);
  EXPECT_EQ(icon.size(), 2u + 64u * 64u);
}

const std::string kDecodeError = "getting images from icon provider: failed to decode image: ";

const FailureCase kFailureCases[] = {
    {"MissingIcon", [](Bundle& b, Scenario&) { ASSERT_FALSE(b.RemoveIcon()); },
     "getting images from icon provider: failed to open assets/icon.png: "
     "No such file or directory"},
    {"JpegNamedIconPng",
     [](Bundle& b, Scenario&) {
       ASSERT_FALSE(b.ReplaceIcon(Convert({"-size", "16x16", "xc:blue"}, "jpeg")));
     },
     kDecodeError + "image: unknown format"},
    {"EmptyIcon", [](Bundle& b, Scenario&) { ASSERT_FALSE(b.ReplaceIcon("")); },
     kDecodeError + "image: unknown format"},
    // The rest of the line after "png: " is libpng's own message, except for a chunk
    // longer than the file, which the decoder refuses before libpng allocates it.
    {"TruncatedPng", [](Bundle& b, Scenario&) { ASSERT_FALSE(b.ReplaceIcon(TruncatedDemoIcon())); },
     kDecodeError + "png: chunk IDAT declares 1053 bytes, more than the 514 left in the file"},
    {"PngWithBadCrc",
     [](Bundle& b, Scenario&) { ASSERT_FALSE(b.ReplaceIcon(DemoIconWithIdatBitFlipped(-1))); },
     kDecodeError + "png: IDAT: CRC error"},
    {"PngWithCorruptCompressedData",
     [](Bundle& b, Scenario&) { ASSERT_FALSE(b.ReplaceIcon(DemoIconWithIdatBitFlipped(1))); },
     kDecodeError + "png: IDAT: incorrect header check"},
    {"EngineResult1", [](Bundle&, Scenario& s) { s.run_result = 1; },
     "tarnex: engine.Run() returned result code 1 (invalid library version)", true},
    {"EngineResult2", [](Bundle&, Scenario& s) { s.run_result = 2; },
     "tarnex: engine.Run() returned result code 2 (invalid arguments)", true},
    {"EngineResult3", [](Bundle&, Scenario& s) { s.run_result = 3; },
     "tarnex: engine.Run() returned result code 3 (unknown result code)", true},
    {"EngineGivesNoHandle", [](Bundle&, Scenario& s) { s.null_handle = true; },
     "tarnex: engine.Run() returned result code 2 (invalid arguments)", true},
    // A release bundle beside a debug engine: the refusal names the likely cause.
    {"JitEngineWithoutKernel",
     [](Bundle& b, Scenario& s) {
       ASSERT_TRUE(std::filesystem::remove(b.AssetsDir() + "/kernel_blob.bin"));
       s.run_result = 2;
     },
     "tarnex: engine.Run() returned result code 2 (invalid arguments), likely because "
     "{assets}/kernel_blob.bin is missing: this engine runs JIT-compiled Dart code (a debug "
     "engine) and needs a debug bundle, or use a profile or release engine with the "
     "application's app.so",
     true},
};

class StartupFailureTest : public ShellTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailureTest, PrintsOneLineAndExitsOne) {
  const FailureCase& c = GetParam();
  MakeBundle();
  Scenario scenario;
  c.prepare(*bundle_, scenario);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(bundle_->WriteScenario(scenario));
  Launch();

  EXPECT_EQ(app_->Wait(), 1) << app_->Stderr();
  // "{assets}" stands for the bundle's assets folder; the path it starts is written as the
  // runner sees it (under Wine: drive Z: and backslashes).
  std::string line = c.line;
  if (const size_t at = line.find("{assets}"); at != std::string::npos) {
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string path = bundle_->AssetsDir() + line.substr(at + 8, end - at - 8);
    line.replace(at, end - at, TheRunnerBuild().SeenPath(path));
  }
  EXPECT_EQ(app_->Stdout(), line + "\n");

  auto& record = bundle_->Record();
  record.Poll();
  EXPECT_EQ(record.OfKind("run").size(), c.engine_runs ? 1u : 0u) << record.Text();
  EXPECT_TRUE(record.OfKind("metrics").empty()) << record.Text();
  EXPECT_TRUE(record.OfKind("shutdown").empty()) << record.Text();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnex::testing

// The runner with an engine that runs ahead-of-time compiled code: the stand-in's AOT
// builds beside it and the app.so fixture (four snapshot symbols of 64, 96, 128 and 160
// bytes). Through FlutterEngineCreateAOTData the data is made before the run and collected
// after the shutdown; without it the engine gets the four symbols of the loaded app.so;
// each wrong bundle gives one line and status 1 before any window; a JIT engine's record
// is as it always was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bundle.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kFixture[] = "aot_fixture/app.so";

// Replaces |to| (a path in |bundle|) with |from| (a path below the build's bundle
// directory).
void CopyFromBuild(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(BuildBundleDir() + "/" + from, to, fs::copy_options::overwrite_existing, ec);
  ASSERT_FALSE(ec) << from << ": " << ec.message();
}

// Where |kind|'s first line is in the record, or -1.
int IndexOfKind(const RecordReader& record, const std::string& kind) {
  int i = 0;
  for (const auto& entry : const_cast<RecordReader&>(record).Poll()) {
    if (KindOf(entry) == kind) return i;
    ++i;
  }
  return -1;
}

class AotE2eTest : public RunnerE2eTest {
 protected:
  void SetUp() override { StartX(); }

  // A bundle with the engine of |engine_folder| (below the build's bundle directory; empty
  // for the build's own), the app.so fixture beside the runner, the release layout (no
  // kernel_blob.bin); the runner started and its window shown.
  void Launch(const std::string& engine_folder) {
    auto [bundle, err] = Bundle::Create();
    ASSERT_FALSE(err) << err.Text();
    bundle_ = std::move(bundle);
    if (!engine_folder.empty()) {
      flutter::Error engine_err = bundle_->UseEngine(engine_folder);
      ASSERT_FALSE(engine_err) << engine_err.Text();
    }
    CopyFromBuild(kFixture, bundle_->Dir() + "/app.so");
    ASSERT_TRUE(fs::remove(bundle_->AssetsDir() + "/kernel_blob.bin"));
    auto [app, app_err] = bundle_->Launch(*x_);
    ASSERT_FALSE(app_err) << app_err.Text();
    app_ = std::move(app);
    window_ = x_->WaitForWindowOf(app_->Pid());
    ASSERT_NE(window_, 0u) << app_->Stdout();
  }

  // The usual exchange: a title set from the Dart side, the clipboard written and read.
  void RunScenario() {
    EXPECT_EQ(CallFromDart("flutter/platform",
                           JsonMethodCall("SystemChrome.setApplicationSwitcherDescription",
                                          R"({"label":"release"})")),
              "[null]");
    EXPECT_EQ(x_->Property(window_, "_NET_WM_NAME").value, "\"release\"");
    EXPECT_EQ(CallFromDart("flutter/platform",
                           JsonMethodCall("Clipboard.setData", R"({"text":"aot"})")),
              "[null]");
    EXPECT_EQ(
        CallFromDart("flutter/platform", JsonMethodCall("Clipboard.getData", R"("text/plain")")),
        R"([{"text":"aot"}])");
    EXPECT_NE(bundle_->Record().WaitForKind("frame"), nullptr) << bundle_->Record().Text();
  }
};

TEST_F(AotE2eTest, CreateAOTData_MadeBeforeTheRunCollectedAfterTheShutdown) {
  Launch("aot");
  RunScenario();
  CloseAndCheck();

  RecordReader& record = bundle_->Record();
  const std::vector<const Json*> created = record.OfKind("create_aot_data");
  ASSERT_EQ(created.size(), 1u) << record.Text();
  EXPECT_EQ(StringMember(*created[0], "elf_path"), TheRunnerBuild().SeenPath(bundle_->Dir() + "/app.so"));
  EXPECT_EQ(NumberMember(*created[0], "result"), 0);
  const Json* run = record.WaitForKind("run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(NumberMember(*run, "project_args_size"), 224);
  EXPECT_EQ(ToJson(Member(*run, "aot")),
            R"({"way":"aot_data","elf_path":"","snapshot_sizes":[],)"
            R"("shutdown_dart_vm_when_done":true,"compositor_null":true,)"
            R"("dart_old_gen_heap_size":-1})");
  const std::vector<const Json*> collected = record.OfKind("collect_aot_data");
  ASSERT_EQ(collected.size(), 1u) << record.Text();
  EXPECT_EQ(NumberMember(*collected[0], "id"), NumberMember(*created[0], "id"));
  EXPECT_EQ(NumberMember(*collected[0], "result"), 0);
  // create, run, ..., shutdown, collect
  const int order[] = {IndexOfKind(record, "create_aot_data"), IndexOfKind(record, "run"),
                       IndexOfKind(record, "shutdown"), IndexOfKind(record, "collect_aot_data")};
  EXPECT_TRUE(std::is_sorted(std::begin(order), std::end(order)) && order[0] >= 0)
      << record.Text();
}

TEST_F(AotE2eTest, WithoutCreateAOTData_TheFourSymbolsOfTheLoadedAppSo) {
  Launch("aot_without_create_aot_data");
  RunScenario();
  CloseAndCheck();

  RecordReader& record = bundle_->Record();
  const Json* run = record.WaitForKind("run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(NumberMember(*run, "project_args_size"), 192);
  EXPECT_EQ(ToJson(Member(*run, "aot")), R"({"way":"snapshots","elf_path":")" + bundle_->Dir() +
                                             R"(/app.so","snapshot_sizes":[64,96,128,160]})");
  EXPECT_TRUE(record.OfKind("create_aot_data").empty()) << record.Text();
  EXPECT_TRUE(record.OfKind("collect_aot_data").empty()) << record.Text();
}

// A debug engine's run is recorded as it always was: the first version's struct_size, no
// member of the AOT builds. Only the paths and the time differ from run to run.
TEST_F(AotE2eTest, JitEngine_RunRecordAsBefore) {
  Launch("");
  const Json* run = bundle_->Record().WaitForKind("run");
  ASSERT_NE(run, nullptr);
  std::string line;
  for (std::string text = bundle_->Record().Text(); !text.empty();) {
    const size_t end = text.find('\n');
    line = text.substr(0, end);
    if (line.find(R"({"kind":"run",)") == 0) break;
    text = end == std::string::npos ? "" : text.substr(end + 1);
  }
  for (const auto& [path, name] : {std::pair{bundle_->AssetsDir(), "ASSETS"},
                                   std::pair{bundle_->IcuDataPath(), "ICU"}}) {
    const size_t at = line.find('"' + path + '"');
    ASSERT_NE(at, std::string::npos) << line;
    line.replace(at + 1, path.size(), name);
  }
  line.erase(line.rfind(R"("t_us":)") + 7, line.size() - line.rfind(R"("t_us":)") - 8);
  EXPECT_EQ(line,
            R"({"kind":"run","version":1,"result":0,"project_args_size":192,"renderer_type":0,)"
            R"("open_gl_size":80,"renderer_tail_zero":true,"argc":2,"argv_null":false,)"
            R"("argv":["",""],"assets_path":"ASSETS","icu_data_path":"ICU",)"
            R"("custom_task_runners_size":0,"platform_task_runner_size":0,)"
            R"("platform_thread":true,"t_us":})");
}

// Starts |bundle|'s runner with no display (it must end before it needs one) and checks
// that it ends with status 1, the one line "loading the application's AOT code: <cause>"
// and no run of the engine.
void ExpectOneLineAndStatusOne(Bundle& bundle, const std::string& cause) {
  ProcessOptions options;
  options.argv = TheRunnerBuild().Command(bundle.Executable());
  options.stdout_path = bundle.Dir() + "/../stdout.txt";
  options.stderr_path = bundle.Dir() + "/../stderr.txt";
  options.env = {{"DISPLAY", ":no-such-display"}};
  auto [app, app_err] = Process::Start(options);
  ASSERT_FALSE(app_err) << app_err.Text();
  EXPECT_EQ(app->Wait(), 1);
  EXPECT_EQ(app->Stdout(), "loading the application's AOT code: " + cause + "\n") << app->Stderr();
  bundle.Record().Poll();
  EXPECT_TRUE(bundle.Record().OfKind("run").empty()) << bundle.Record().Text();
}

// Wrong bundles for an AOT engine: one line naming the file and the fault, status 1, and
// no window.
struct ErrorCase {
  const char* name;
  const char* engine;  // the engine's folder below the build's bundle directory
  const char* app_so;  // copied from below the build's bundle directory; "" for none,
                       // "text" for a text file
  std::string cause;   // after "<bundle>/app.so: "
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class AotErrorE2eTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AotErrorE2eTest, OneLineAndStatusOne) {
  const ErrorCase& c = GetParam();
  auto [bundle, err] = Bundle::Create();
  ASSERT_FALSE(err) << err.Text();
  flutter::Error engine_err = bundle->UseEngine(c.engine);
  ASSERT_FALSE(engine_err) << engine_err.Text();
  const std::string app_so = bundle->Dir() + "/app.so";
  if (std::string(c.app_so) == "text") {
    ASSERT_FALSE(WriteFile(app_so, "not a library\n"));
  } else if (c.app_so[0] != '\0') {
    CopyFromBuild(c.app_so, app_so);
  }
  ExpectOneLineAndStatusOne(*bundle, TheRunnerBuild().SeenPath(app_so) + ": " + c.cause);
}

// A Windows runner cannot load app.so in the engine's place: an engine without
// FlutterEngineCreateAOTData leaves it no way to hand over the snapshots.
TEST(AotWindowsE2eTest, WithoutCreateAOTData_OneLineAndStatusOne) {
  if (!TheRunnerBuild().windows) GTEST_SKIP() << "a Linux runner loads app.so itself";
  auto [bundle, err] = Bundle::Create();
  ASSERT_FALSE(err) << err.Text();
  flutter::Error engine_err = bundle->UseEngine("aot_without_create_aot_data");
  ASSERT_FALSE(engine_err) << engine_err.Text();
  CopyFromBuild(kFixture, bundle->Dir() + "/app.so");
  ExpectOneLineAndStatusOne(*bundle,
                            "the engine has no FlutterEngineCreateAOTData, and app.so can be "
                            "loaded in its place only on Linux");
}

const std::string kMissing =
    "no such file (the engine runs ahead-of-time compiled code, a profile or release engine: it "
    "needs the app.so that `flutter build` makes for a profile or release build)";

INSTANTIATE_TEST_SUITE_P(
    , AotErrorE2eTest,
    ::testing::Values(
        ErrorCase{"Missing", "aot", "", kMissing},
        ErrorCase{"MissingWithoutCreateAOTData", "aot_without_create_aot_data", "", kMissing},
        ErrorCase{"NotAnElf", "aot", "text", "not an ELF file"},
        ErrorCase{"NoSnapshotSymbols", "aot", "libflutter_engine.so",
                  "no symbol _kDartVmSnapshotData"},
        ErrorCase{"NoSnapshotSymbolsWithoutCreateAOTData", "aot_without_create_aot_data",
                  "libflutter_engine.so",
                  "no symbol _kDartVmSnapshotData"},
        // An object file: the symbols are there, but the engine loads only a shared object.
        ErrorCase{"CreateAOTDataRefuses", "aot", "aot_fixture/app.o",
                  "FlutterEngineCreateAOTData returned result code 2 (invalid arguments)"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnex::testing

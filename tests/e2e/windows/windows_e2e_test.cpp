// What only the Windows build has, run against it under Wine (skipped against the Linux
// build): the .zip of its bundle (scripts/package.sh), unpacked as a user does, whose
// stand-in demo starts as shipped, draws its text field, takes the title its Dart side
// sets, and ends cleanly (the Linux package is checked by scripts/bundle-debian.sh); and
// the clipboard held open by another program while the runner reads it (the X11
// counterpart, an owner that answers late or never, is in tests/e2e/platform).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/bundle.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

namespace fs = std::filesystem;

// The build's tarnex-<version>-windows-x64.zip, or "".
std::string FindZip(const std::string& package_dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(package_dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tarnex-", 0) == 0 && name.size() > 16 &&
        name.compare(name.size() - 16, 16, "-windows-x64.zip") == 0) {
      return entry.path().string();
    }
  }
  return "";
}

class WindowsZipE2eTest : public RunnerE2eTest {
 protected:
  void SetUp() override {}
};

TEST_F(WindowsZipE2eTest, UnpackedDemo_RunsAsShipped) {
  const RunnerBuild& build = TheRunnerBuild();
  if (!build.windows) GTEST_SKIP() << "the zip is the Windows build's (test preset wine)";
  const std::string zip = FindZip(build.dir + "/../package");
  ASSERT_FALSE(zip.empty()) << "no tarnex-*-windows-x64.zip in " << build.dir
                            << "/../package (scripts/package.sh)";
  auto [dir, dir_err] = TempDir::Create("tarnex-zip");
  ASSERT_FALSE(dir_err) << dir_err.Text();
  CommandResult unpacked =
      RunCommand({"cmake", "-E", "chdir", dir->Path(), "cmake", "-E", "tar", "xf", zip});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  // <top folder>/standin-engine-demo, as the package lays it out.
  std::string demo;
  for (const auto& top : fs::directory_iterator(dir->Path())) {
    if (fs::is_directory(top.path() / "standin-engine-demo")) {
      demo = (top.path() / "standin-engine-demo").string();
    }
  }
  ASSERT_FALSE(demo.empty()) << "no <top folder>/standin-engine-demo in " << zip;

  StartX();
  if (HasFatalFailure()) return;
  ProcessOptions options;
  options.argv = build.Command(demo + "/tarnex-desktop.exe");
  options.env = x_->ClientEnv();
  options.stdout_path = dir->Path() + "/stdout.txt";
  options.stderr_path = dir->Path() + "/stderr.txt";
  auto [app, app_err] = Process::Start(options);
  ASSERT_FALSE(app_err) << app_err.Text();
  app_ = std::move(app);
  window_ = x_->WaitForWindowOf(app_->Pid());
  ASSERT_NE(window_, 0u) << app_->Stdout() << app_->Stderr();

  // The demo's scenario records beside the runner (../demo-record.jsonl from its assets).
  RecordReader record(demo + "/demo-record.jsonl");
  EXPECT_TRUE(WaitUntil(
      [&] { return x_->Property(window_, "_NET_WM_NAME").value == "\"tarnex demo\""; },
      kE2eTimeout))
      << x_->Property(window_, "_NET_WM_NAME").value;
  const Json* run = record.WaitForKind("run");
  ASSERT_NE(run, nullptr) << record.Text();
  EXPECT_EQ(NumberMember(*run, "result"), 0);
  // The live demo's text field, empty, drawn at the window's size.
  const Json* frame = record.WaitFor([](const Json& e) {
    const Json* view = Member(e, "view");
    return KindOf(e) == "frame" && NumberMember(e, "width") == 800 &&
           NumberMember(e, "height") == 600 && BoolMember(e, "drawn") == true &&
           view != nullptr && view->IsObject() && StringMember(*view, "text") == "";
  });
  EXPECT_NE(frame, nullptr) << record.Text();

  CloseAndCheck(record);
  for (const Json* breach : record.OfKind("breach")) {
    ADD_FAILURE() << "the engine saw its contract broken: " << ToJson(breach);
  }
  if (HasFailure()) dir->Keep();
}

// GLFW opens the clipboard once per read, without retrying: while another program holds
// it open the read fails at once with the system's refusal, the window answers
// meanwhile, and once that program lets go the text is read.
class WindowsClipboardE2eTest : public RunnerE2eTest {
 protected:
  void SetUp() override {
    if (!TheRunnerBuild().windows) GTEST_SKIP() << "the Win32 clipboard (test preset wine)";
    RunnerE2eTest::SetUp();
  }

  std::string CallPlatform(const std::string& method, const std::string& args_json) {
    return CallFromDart("flutter/platform", JsonMethodCall(method, args_json));
  }
};

TEST_F(WindowsClipboardE2eTest, GetData_HeldOpenByAnotherProgram_FailsAtOnceAndTheWindowAnswers) {
  ASSERT_EQ(CallPlatform("Clipboard.setData", R"({"text":"kept"})"), "[null]");
  const RunnerBuild& build = TheRunnerBuild();
  ProcessOptions options;
  options.argv = build.Command(build.dir + "/" + build.Program("clipboard_holder"));
  options.env = x_->ClientEnv();
  options.stdout_path = bundle_->Dir() + "/../holder-stdout.txt";
  options.stderr_path = bundle_->Dir() + "/../holder-stderr.txt";
  auto started = Process::Start(options);
  ASSERT_FALSE(started.err) << started.err.Text();
  // Not a structured binding: Clang 14 cannot capture one in a lambda.
  std::unique_ptr<Process>& holder = started.value;
  ASSERT_TRUE(WaitUntil(
      [&] { return holder->Stdout() == "holding the clipboard\n" || !holder->Running(); },
      kE2eTimeout));
  ASSERT_EQ(holder->Stdout(), "holding the clipboard\n") << holder->Stderr();

  const std::string refused = CallPlatform("Clipboard.getData", R"("text/plain")");
  EXPECT_EQ(refused.rfind(R"(["error","failed to get string from clipboard: )"
                          R"(Win32: Failed to open clipboard)",
                          0),
            0u)
      << refused;
  EXPECT_EQ(CallPlatform("SystemChrome.setApplicationSwitcherDescription", R"({"label":"answering"})"),
            "[null]");
  EXPECT_EQ(x_->Property(window_, "_NET_WM_NAME").value, "\"answering\"");

  holder->Stop();
  std::string read;
  EXPECT_TRUE(WaitUntil(
      [&] {
        read = CallPlatform("Clipboard.getData", R"("text/plain")");
        return read == R"([{"text":"kept"}])";
      },
      kE2eTimeout))
      << read;
  std::printf("the refused read's answer: %s\n", refused.c_str());
}

}  // namespace
}  // namespace tarnex::testing

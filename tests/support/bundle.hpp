#pragma once

// A private copy of the runner's bundle for one end-to-end test: the executable and the
// stand-in engine from the build, the demo icon, icudtl.dat, and a scenario the test
// writes. The tests run on POSIX; the runner they start is the Linux build beside them
// or, through Wine, the Windows build (RunnerBuild).

#ifndef _WIN32

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tarnex/error.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {

// The build of the runner that the tests start: by default the one beside the test
// programs (TARNEX_BUNDLE_DIR, set by CTest), started directly. TARNEX_RUNNER_DIR names
// another build's bundle directory instead, and TARNEX_RUNNER_PREFIX the command that
// starts its programs, words separated by spaces: scripts/wine-run.sh and a Wine prefix
// for the Windows build, recognised by its tarnex-desktop.exe.
struct RunnerBuild {
  std::string dir;
  std::vector<std::string> prefix;
  bool windows = false;

  // A program of the build by its name without extension: "tarnex-desktop".
  std::string Program(const std::string& name) const { return windows ? name + ".exe" : name; }
  // The engine library's file name, as the runner loads it.
  std::string EngineLibrary() const {
    return windows ? "flutter_engine.dll" : "libflutter_engine.so";
  }
  // One of our paths as the runner sees it: the same, or under Wine on its drive Z:,
  // which maps the root, with backslashes.
  std::string SeenPath(const std::string& path) const;
  // The command that starts |program| with |args|.
  std::vector<std::string> Command(const std::string& program,
                                   const std::vector<std::string>& args = {}) const;
};
const RunnerBuild& TheRunnerBuild();

// What the stand-in engine is told to do (flutter_assets/scenario.json). The record and
// control files are the bundle's own; Bundle fills them in.
struct Scenario {
  int run_result = 0;        // FlutterEngineRun answers this when not 0
  bool null_handle = false;  // success without an engine handle
  std::array<double, 3> clear_color{0.2, 0.6, 1.0};
  std::vector<DartMessage> send;  // sent by the Dart side at the first flush
  // How the Dart side answers key events: "legacy", "today", "late" or "never"; empty
  // leaves the stand-in's default (legacy).
  std::string keys;
  uint32_t key_delay_ms = 100;  // for "late"
  bool escape_handled = false;  // "today"/"late": the framework takes Escape
};

// Layout, all under one temporary directory T (removed by the destructor, kept and
// reported when the current test has failed):
//   T/bundle/tarnex-desktop, libflutter_engine.so, icudtl.dat, assets/icon.png (the
//   names of the runner's build: tarnex-desktop.exe, flutter_engine.dll for Windows),
//   T/bundle/flutter_assets/scenario.json, kernel_blob.bin (a placeholder),
//   T/record.jsonl, T/control.jsonl, T/stdout.txt, T/stderr.txt,
//   T/cwd/ (the runner's empty working directory), T/elsewhere/ (for links).
// The folder "bundle" may have another name (|folder|).
class Bundle {
 public:
  // Copies from the runner build's bundle directory.
  static flutter::Result<std::unique_ptr<Bundle>> Create(const Scenario& scenario = {},
                                                         const std::string& folder = "bundle");

  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;
  ~Bundle();

  const std::string& Dir() const { return dir_; }
  std::string Executable() const { return dir_ + "/" + TheRunnerBuild().Program("tarnex-desktop"); }
  std::string EngineLibrary() const { return dir_ + "/" + TheRunnerBuild().EngineLibrary(); }
  std::string AssetsDir() const { return dir_ + "/flutter_assets"; }
  std::string IcuDataPath() const { return dir_ + "/icudtl.dat"; }
  std::string IconPath() const { return dir_ + "/assets/icon.png"; }
  const std::string& ControlPath() const { return control_path_; }

  flutter::Error WriteScenario(const Scenario& scenario);
  // Puts the engine library that the build keeps in |folder| (below its bundle directory:
  // "without_task_runners", "aot"...) in the place of the bundle's.
  flutter::Error UseEngine(const std::string& folder);
  flutter::Error RemoveIcon();
  flutter::Error ReplaceIcon(const std::string& bytes);

  // A symbolic link to the executable in T/elsewhere, a directory without assets (and,
  // for Windows, whose loader looks for libraries beside the link, one to the engine).
  flutter::Result<std::string> LinkToExecutable();

  // Starts the runner, or |path| (e.g. a link to it or another launcher in the bundle),
  // with |args| after the program, on |x|'s display, with the empty T/cwd as working
  // directory and stdout/stderr going to files; through the build's prefix.
  flutter::Result<std::unique_ptr<Process>> Launch(const XServer& x, const std::string& path = "",
                                                   const std::vector<std::string>& args = {}) const;

  // What the stand-in engine recorded.
  RecordReader& Record() { return record_; }

 private:
  Bundle(std::unique_ptr<TempDir> root, const std::string& folder);

  std::unique_ptr<TempDir> root_;
  std::string dir_;
  std::string control_path_;
  RecordReader record_;
};

// The runner build's bundle directory.
std::string BuildBundleDir();

// For a test's TearDown: adds a failure for each breach of the engine's contract that the
// stand-in recorded and for malformed record lines, and, once the test has failed, prints
// the runner's stdout and stderr. Either pointer may be null.
void ExpectCleanRun(Bundle* bundle, Process* runner);

}  // namespace tarnex::testing

#endif  // _WIN32

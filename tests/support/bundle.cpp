/*
 * Lays out a temporary bundle, starts the runner from it and checks what the engine recorded.
 * TheRunnerBuild finds the built program through the environment; Create copies it with its engine
 * and data, then writes the scenario, which names the record and control files. Launch starts the
 * runner in a separate working directory, and ExpectCleanRun reads the record back afterwards.
 * Changes to the engine, icon or scenario are made in the bundle's own files, so they belong
 * before Launch. All these paths lie under one temporary root, which is kept when the test has
 * failed.
 */
#ifndef _WIN32

#include "tests/support/bundle.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

#include "tests/support/wait.hpp"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang answers through __has_feature. That query has an
// #if of its own because a preprocessor without it could not parse the call.
#define TARNEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNEX_ADDRESS_SANITIZER 1
#endif
#endif

namespace tarnex::testing {
namespace {

flutter::Error FsError(const std::string& what, const std::error_code& ec) {
  return flutter::Error::Wrap(what, flutter::Error(ec.message()));
}

std::string ScenarioJson(const Scenario& s, const std::string& record, const std::string& control) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("record");
  w.String(record.c_str());
  w.Key("control");
  w.String(control.c_str());
  w.Key("run_result");
  w.Int(s.run_result);
  w.Key("null_handle");
  w.Bool(s.null_handle);
  w.Key("clear_color");
  w.StartArray();
  for (double c : s.clear_color) w.Double(c);
  w.EndArray();
  w.Key("send");
  w.StartArray();
  for (const DartMessage& m : s.send) {
    std::string json = ToJson(m);
    // RawValue copies the text in without checking it, so ToJson must return one complete JSON
    // value or the whole scenario is broken.
    w.RawValue(json.c_str(), json.size(), rapidjson::kObjectType);
  }
  w.EndArray();
  // Without keys, the delay and the escape setting are left out as well.
  if (!s.keys.empty()) {
    w.Key("keys");
    w.String(s.keys.c_str());
    w.Key("key_delay_ms");
    w.Uint(s.key_delay_ms);
    w.Key("escape_handled");
    w.Bool(s.escape_handled);
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

const RunnerBuild& TheRunnerBuild() {
  // Evaluated at the first call and kept for the life of the process, so later changes to the
  // environment have no effect.
  static const RunnerBuild build = [] {
    RunnerBuild b;
    b.dir = EnvOr("TARNEX_RUNNER_DIR", EnvOr("TARNEX_BUNDLE_DIR", ""));
    // The prefix is split at whitespace and knows no quoting, so a word in it cannot contain a
    // space.
    std::istringstream words(EnvOr("TARNEX_RUNNER_PREFIX", ""));
    for (std::string word; words >> word;) b.prefix.push_back(word);
    // The program's file name decides the platform. The empty check keeps an unset directory from
    // turning into a lookup in the file system's root.
    b.windows = !b.dir.empty() && fs::exists(b.dir + "/tarnex-desktop.exe");
    return b;
  }();
  return build;
}

// Wine shows the root directory as drive Z:, so /tmp/a becomes Z:\tmp\a. Other builds get the path
// unchanged.
std::string RunnerBuild::SeenPath(const std::string& path) const {
  if (!windows) return path;
  std::string seen = "Z:" + path;
  for (char& c : seen) {
    if (c == '/') c = '\\';
  }
  return seen;
}

std::vector<std::string> RunnerBuild::Command(const std::string& program,
                                              const std::vector<std::string>& args) const {
  std::vector<std::string> argv = prefix;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string BuildBundleDir() { return TheRunnerBuild().dir; }

// The later initialisers read root_, not the moved-from parameter, so root_ must be declared
// before them in the class.
Bundle::Bundle(std::unique_ptr<TempDir> root, const std::string& folder)
    : root_(std::move(root)),
      dir_(root_->Path() + "/" + folder),
      control_path_(root_->Path() + "/control.jsonl"),
      record_(root_->Path() + "/record.jsonl") {}

flutter::Result<std::unique_ptr<Bundle>> Bundle::Create(const Scenario& scenario,
                                                        const std::string& folder) {
  const RunnerBuild& build = TheRunnerBuild();
  const std::string& from = build.dir;
  if (from.empty()) return {nullptr, flutter::Error("TARNEX_BUNDLE_DIR is not set")};
  auto [root, err] = TempDir::Create("tarnex-e2e");
  if (err) return {nullptr, err};
  // The bundle owns the temporary directory from here on, so the error returns below destroy both
  // together.
  std::unique_ptr<Bundle> bundle(new Bundle(std::move(root), folder));
  const std::string& to = bundle->dir_;

  std::error_code ec;
  // "cwd" is where Launch starts the runner and "elsewhere" is where LinkToExecutable puts its
  // links. Both lie outside the bundle folder, so the runner cannot find its files just by looking
  // in the working directory.
  for (const std::string& dir : {to + "/assets", to + "/flutter_assets",
                                 bundle->root_->Path() + "/cwd",
                                 bundle->root_->Path() + "/elsewhere"}) {
    if (!fs::create_directories(dir, ec)) return {nullptr, FsError("creating " + dir, ec)};
  }
  for (const std::string& file : {build.Program("tarnex-desktop"), build.EngineLibrary(),
                                  std::string("icudtl.dat"), std::string("assets/icon.png")}) {
    fs::copy_file(from + "/" + file, to + "/" + file, ec);
    if (ec) return {nullptr, FsError(std::string("copying ") + from + "/" + file, ec)};
  }
  // A debug bundle's Dart code; the stand-in does not read it, the runner looks for it
  // when a JIT engine refuses to run.
  if (auto err = WriteFile(bundle->AssetsDir() + "/kernel_blob.bin", "kernel")) return {nullptr, err};
  if (auto err = bundle->WriteScenario(scenario)) return {nullptr, err};
  return {std::move(bundle), {}};
}

Bundle::~Bundle() {
  if (::testing::Test::HasFailure()) {
    root_->Keep();
    std::printf("kept the bundle of the failed test: %s\n", root_->Path().c_str());
  }
}

flutter::Error Bundle::WriteScenario(const Scenario& scenario) {
  // The record path must be the one the constructor gave to record_, or the test would read a file
  // the engine does not write.
  return WriteFile(AssetsDir() + "/scenario.json",
                   ScenarioJson(scenario, root_->Path() + "/record.jsonl", control_path_));
}

flutter::Error Bundle::UseEngine(const std::string& folder) {
  const std::string from = BuildBundleDir() + "/" + folder + "/" + TheRunnerBuild().EngineLibrary();
  std::error_code ec;
  // Create has already put an engine there, and copy_file reports an error for an existing target
  // unless told to overwrite.
  fs::copy_file(from, EngineLibrary(), fs::copy_options::overwrite_existing, ec);
  if (ec) return FsError("copying " + from, ec);
  return {};
}

flutter::Error Bundle::RemoveIcon() {
  std::error_code ec;
  // remove also returns false when there was no file, so removing the icon twice is an error.
  if (!fs::remove(IconPath(), ec)) return FsError("removing the icon", ec);
  return {};
}

flutter::Error Bundle::ReplaceIcon(const std::string& bytes) {
  return WriteFile(IconPath(), bytes);
}

flutter::Result<std::string> Bundle::LinkToExecutable() {
  const RunnerBuild& build = TheRunnerBuild();
  std::string link = root_->Path() + "/elsewhere/" + build.Program("tarnex-desktop");
  std::error_code ec;
  fs::create_symlink(Executable(), link, ec);
  if (ec) return {"", FsError("linking the executable", ec)};
  // A Windows build gets its engine library linked beside the program link too, so both are found
  // in the folder it is started from.
  if (build.windows) {
    fs::create_symlink(EngineLibrary(), root_->Path() + "/elsewhere/" + build.EngineLibrary(), ec);
    if (ec) return {"", FsError("linking the engine library", ec)};
  }
  return {link, {}};
}

flutter::Result<std::unique_ptr<Process>> Bundle::Launch(
    const XServer& x, const std::string& path, const std::vector<std::string>& args) const {
  ProcessOptions options;
  // An empty path means the bundle's own executable; a test can pass the result of
  // LinkToExecutable instead.
  options.argv = TheRunnerBuild().Command(path.empty() ? Executable() : path, args);
  options.env = x.ClientEnv();
  options.working_dir = root_->Path() + "/cwd";
  options.stdout_path = root_->Path() + "/stdout.txt";
  options.stderr_path = root_->Path() + "/stderr.txt";
#ifdef TARNEX_ADDRESS_SANITIZER
  // The runner is built like this program: keep the GL driver loaded for LeakSanitizer.
  if (!TheRunnerBuild().windows) {
    options.env["LD_PRELOAD"] = BuildBundleDir() + "/libtarnex_keep_loaded.so";
  }
#endif
  flutter::Result<std::unique_ptr<Process>> started = Process::Start(options);
  // Only a Windows build that did start goes on to the wait below.
  if (started.err || !TheRunnerBuild().windows) return started;
  Process* runner = started.value.get();

  // Rarely, on a loaded machine, Wine ends before the runner starts: a failure status,
  // nothing printed, and the engine never loaded (the stand-in rewrites its record file
  // when the runner starts it). That is no result of the runner, so it is started once
  // more, with a line saying so, as scripts/wine-test.sh does for the unit tests. The
  // runner prints a line on every failure of its own, so no failure of ours is hidden.
  const std::string record = root_->Path() + "/record.jsonl";
  // A missing file reads as the earliest time, so creating the record counts as a change just as
  // rewriting it does.
  auto record_state = [&record] {
    std::error_code ec;
    auto time = fs::last_write_time(record, ec);
    return ec ? fs::file_time_type::min() : time;
  };
  const auto before = record_state();
  auto started_up = [&] {
    return record_state() != before || !runner->Stdout().empty() || !runner->Stderr().empty();
  };
  // Ends at the first sign of life or at the exit, whichever comes first. A runner that is still
  // silent at the timeout is returned as it is, not started again.
  WaitUntil([&] { return !runner->Running() || started_up(); }, 2 * kE2eTimeout);
  if (runner->Running() || started_up()) return started;
  std::optional<int> status = runner->Wait(std::chrono::milliseconds(0));
  // A silent exit with status 0 is left for the test to judge. An empty status does not equal 0,
  // so it leads to the second start and is printed as -1.
  if (status == 0) return started;
  std::fprintf(stderr,
               "wine: the runner ended with status %d before printing anything or starting "
               "the engine; starting it once more\n",
               status.value_or(-1));
  return Process::Start(options);
}

// Either pointer may be null, and its part is then skipped. The runner's output is printed last so
// that failures added by the record checks bring it out too.
void ExpectCleanRun(Bundle* bundle, Process* runner) {
  if (bundle != nullptr) {
    RecordReader& record = bundle->Record();
    record.Poll();
    for (const Json* breach : record.OfKind("breach")) {
      ADD_FAILURE() << "the engine saw its contract broken: " << ToJson(breach);
    }
    EXPECT_TRUE(record.Malformed().empty()) << record.Text();
  }
  if (runner != nullptr && ::testing::Test::HasFailure()) {
    std::printf("runner stdout:\n%s\nrunner stderr:\n%s\n", runner->Stdout().c_str(),
                runner->Stderr().c_str());
  }
}

}  // namespace tarnex::testing

#endif  // _WIN32

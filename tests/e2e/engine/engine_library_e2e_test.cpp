// The runner loads the engine library beside itself before it opens a window. When the
// library is missing, is not a library, or lacks an entry point, the runner prints one
// line naming the file and the cause and exits with status 1; no X server is needed. The
// Windows build under Wine has its own case: a missing library, with no error dialog that
// would keep the process waiting.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/bundle.hpp"
#include "tests/support/process.hpp"

namespace tarnex::testing {
namespace {

struct Case {
  const char* name;
  // What takes the engine's place: "" for nothing, else a file copied from the build's
  // bundle directory, or text.
  std::string from_build;
  std::string text;
  std::string cause;  // what follows "<path>: " on the line
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class EngineLibraryE2eTest : public ::testing::TestWithParam<Case> {};

TEST_P(EngineLibraryE2eTest, NamesTheFileAndTheCause) {
  const Case& c = GetParam();
  auto [bundle, err] = Bundle::Create();
  ASSERT_FALSE(err) << err.Text();
  const std::string engine = bundle->EngineLibrary();
  std::filesystem::remove(engine);
  if (!c.from_build.empty()) {
    std::filesystem::copy_file(BuildBundleDir() + "/" + c.from_build, engine);
  } else if (!c.text.empty()) {
    ASSERT_FALSE(WriteFile(engine, c.text));
  }

  ProcessOptions options;
  options.argv = TheRunnerBuild().Command(bundle->Executable());
  options.stdout_path = bundle->Dir() + "/../stdout.txt";
  options.stderr_path = bundle->Dir() + "/../stderr.txt";
  options.env = {{"DISPLAY", ":no-such-display"}};  // it must fail before it needs one
  auto [app, app_err] = Process::Start(options);
  ASSERT_FALSE(app_err) << app_err.Text();
  EXPECT_EQ(app->Wait(), 1);
  EXPECT_EQ(app->Stdout(), "loading the engine library: " + TheRunnerBuild().SeenPath(engine) +
                               ": " + c.cause + "\n")
      << app->Stderr();
}

const Case kLinuxCases[] = {
    {"Missing", "", "", "cannot open shared object file: No such file or directory"},
    {"NotALibrary", "", std::string(100, 'x'), "invalid ELF header"},
    // A library, but another one: the test helper of the sanitizer builds.
    {"NoEntryPoints", "libtarnex_keep_loaded.so", "", "no entry point FlutterEngineRun"},
};
// The system's text for a missing module, as Wine gives it.
const Case kWindowsCases[] = {{"Missing", "", "", "Module not found"}};

INSTANTIATE_TEST_SUITE_P(
    , EngineLibraryE2eTest,
    TheRunnerBuild().windows ? ::testing::ValuesIn(kWindowsCases) : ::testing::ValuesIn(kLinuxCases),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnex::testing

// Start-up failures of Application::Run in this process: GLFW on a private Xvfb and the
// stand-in engine, which records whether the engine was ever started.

#include "tarnex/shell/application.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "standin/standin.hpp"
#include "tests/support/xserver.hpp"

namespace flutter {
namespace {

using tarnex::testing::XServer;

// Records the order of the plugin calls it sees, and fails where told to.
struct TracedPlugin : PluginGLFW {
  // The name is logged before the result is chosen, so a call that fails still shows in the trace.
  TracedPlugin(std::vector<std::string>* trace, std::string name) : trace(trace), name(name) {}
  Error InitPlugin(plugin::BinaryMessenger&) override {
    trace->push_back(name + ".InitPlugin");
    return fail_init ? Error("boom") : Error();
  }
  Error InitPluginGLFW(GLFWwindow*) override {
    trace->push_back(name + ".InitPluginGLFW");
    return fail_glfw ? Error("bang") : Error();
  }
  // Not owned. The plugins of one case share it, which gives a single order across them, so it
  // must outlive them.
  std::vector<std::string>* trace;
  std::string name;
  bool fail_init = false;
  bool fail_glfw = false;
};

class ApplicationTest : public ::testing::Test {
 protected:
  // Ownership moves from the returned pointer to x, which TearDownTestSuite deletes. DISPLAY has
  // to name the private server before Run starts GLFW, since GLFW's X11 side looks there for its
  // connection.
  static void SetUpTestSuite() {
    auto [server, err] = XServer::Start();
    ASSERT_FALSE(err) << err.Text();
    x = server.release();
    setenv("DISPLAY", x->Display().c_str(), 1);
  }
  static void TearDownTestSuite() { delete x; }
  void SetUp() override { standin::Reset(); }

  // Whether GLFW was left terminated: a fresh init must be needed to create anything.
  static bool GlfwTerminated() {
    // The window is not wanted, only the error: without a prior glfwInit the call fails with
    // GLFW_NOT_INITIALIZED, which glfwGetError then returns and clears.
    glfwCreateWindow(1, 1, "", nullptr, nullptr);
    return glfwGetError(nullptr) == GLFW_NOT_INITIALIZED;
  }

  static XServer* x;
};
XServer* ApplicationTest::x = nullptr;

TEST_F(ApplicationTest, FailingPluginStopsStartUpAndUndoesIt) {
  struct Case {
    const char* name;
    bool fail_init;
    bool fail_glfw;
    std::vector<std::string> want_trace;
    std::string want_error;
  };
  const Case cases[] = {
      {"InitPlugin fails",
       true,
       false,
       {"a.InitPlugin", "a.InitPluginGLFW", "b.InitPlugin"},
       "failed to initialize plugin flutter::(anonymous namespace)::TracedPlugin: boom"},
      {"InitPluginGLFW fails",
       false,
       true,
       {"a.InitPlugin", "a.InitPluginGLFW", "b.InitPlugin", "b.InitPluginGLFW"},
       "failed to initialize glfw pluginflutter::(anonymous namespace)::TracedPlugin: bang"},
  };
  for (const Case& c : cases) {
    standin::Reset();
    std::vector<std::string> trace;
    TracedPlugin a(&trace, "a"), b(&trace, "b"), later(&trace, "later");
    // Only the middle plugin fails: a shows what was done before the failure, and later, absent
    // from both expected traces, shows that start-up stops there.
    b.fail_init = c.fail_init;
    b.fail_glfw = c.fail_glfw;
    Error err = NewApplication({AddPlugin(&a), AddPlugin(&b), AddPlugin(&later)})->Run();
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Text(), c.want_error) << c.name;
    // Each plugin gets its window right after its own InitPlugin; later ones none.
    EXPECT_EQ(trace, c.want_trace) << c.name;
    EXPECT_TRUE(standin::Calls().empty()) << c.name << ": the engine was started";
    EXPECT_TRUE(GlfwTerminated()) << c.name;
  }
}

TEST_F(ApplicationTest, FailingIconProviderIsWrapped) {
  auto app = NewApplication({WindowIcon([]() -> Result<std::vector<Image>> {
    return {{}, Error("no icon")};
  })});
  Error err = app->Run();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "getting images from icon provider: no icon");
  EXPECT_TRUE(standin::Calls().empty());
  EXPECT_TRUE(GlfwTerminated());
}

TEST_F(ApplicationTest, IconWithTooFewPixelsIsRefused) {
  auto app = NewApplication({WindowIcon([]() -> Result<std::vector<Image>> {
    // Image 0 is complete, 1 x 1 x 4 = 4 bytes, so the error has to name image 1: 16 x 16 x 4 =
    // 1024 bytes needed, 16 given.
    return {{Image{1, 1, std::vector<uint8_t>(4)}, Image{16, 16, std::vector<uint8_t>(16)}}, {}};
  })});
  Error err = app->Run();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "window icon 1: image: 16x16 needs 1024 bytes of pixels, has 16");
  EXPECT_TRUE(standin::Calls().empty());
  EXPECT_TRUE(GlfwTerminated());
}

}  // namespace
}  // namespace flutter

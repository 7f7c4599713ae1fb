// Start-up failures of Application::Run in this process: GLFW on a private Xvfb and the
// stand-in engine, which records whether the engine was ever started.

#include "tarnex/application.hpp"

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
struct tracedPlugin : PluginGLFW {
  tracedPlugin(std::vector<std::string>* trace, std::string name) : trace(trace), name(name) {}
  Error InitPlugin(plugin::BinaryMessenger&) override {
    trace->push_back(name + ".InitPlugin");
    return failInit ? Error("boom") : Error();
  }
  Error InitPluginGLFW(GLFWwindow*) override {
    trace->push_back(name + ".InitPluginGLFW");
    return failGLFW ? Error("bang") : Error();
  }
  std::vector<std::string>* trace;
  std::string name;
  bool failInit = false;
  bool failGLFW = false;
};

class ApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto [server, err] = XServer::Start();
    ASSERT_FALSE(err) << err.Text();
    x = server.release();
    setenv("DISPLAY", x->Display().c_str(), 1);
  }
  static void TearDownTestSuite() { delete x; }
  void SetUp() override { standin::Reset(); }

  // Whether GLFW was left terminated: a fresh init must be needed to create anything.
  static bool glfwTerminated() {
    glfwCreateWindow(1, 1, "", nullptr, nullptr);
    return glfwGetError(nullptr) == GLFW_NOT_INITIALIZED;
  }

  static XServer* x;
};
XServer* ApplicationTest::x = nullptr;

TEST_F(ApplicationTest, FailingPluginStopsStartUpAndUndoesIt) {
  struct Case {
    const char* name;
    bool failInit;
    bool failGLFW;
    std::vector<std::string> wantTrace;
    std::string wantError;
  };
  const Case cases[] = {
      {"InitPlugin fails",
       true,
       false,
       {"a.InitPlugin", "a.InitPluginGLFW", "b.InitPlugin"},
       "failed to initialize plugin flutter::(anonymous namespace)::tracedPlugin: boom"},
      {"InitPluginGLFW fails",
       false,
       true,
       {"a.InitPlugin", "a.InitPluginGLFW", "b.InitPlugin", "b.InitPluginGLFW"},
       "failed to initialize glfw pluginflutter::(anonymous namespace)::tracedPlugin: bang"},
  };
  for (const Case& c : cases) {
    standin::Reset();
    std::vector<std::string> trace;
    tracedPlugin a(&trace, "a"), b(&trace, "b"), later(&trace, "later");
    b.failInit = c.failInit;
    b.failGLFW = c.failGLFW;
    Error err = NewApplication({AddPlugin(&a), AddPlugin(&b), AddPlugin(&later)})->Run();
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Text(), c.wantError) << c.name;
    // Each plugin gets its window right after its own InitPlugin; later ones none.
    EXPECT_EQ(trace, c.wantTrace) << c.name;
    EXPECT_TRUE(standin::Calls().empty()) << c.name << ": the engine was started";
    EXPECT_TRUE(glfwTerminated()) << c.name;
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
  EXPECT_TRUE(glfwTerminated());
}

}  // namespace
}  // namespace flutter

// "SystemNavigator.pop" with each pop behaviour against a real window: Xvfb (with openbox,
// which minimises windows as a desktop does), GLFW in this process, and the test's own
// thread playing the main loop that drains the platform plugin's queue.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tests/support/process.hpp"
#include "tests/support/recording_messenger.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

namespace flutter {
namespace {

using namespace tarnex::testing;

class PopWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (window != nullptr) glfwDestroyWindow(window);
    if (glfw_started) glfwTerminate();
  }

  // Starts the X server and GLFW on it, and opens a shown window (full-screen when
  // |full_screen|) that the platform plugin is bound to.
  void Open(const XServerOptions& options, bool full_screen = false) {
    auto [server, err] = XServer::Start(options);
    ASSERT_FALSE(err) << err.Text();
    x = std::move(server);
    setenv("DISPLAY", x->Display().c_str(), 1);
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    glfw_started = true;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    window =
        glfwCreateWindow(320, 240, "pop", full_screen ? glfwGetPrimaryMonitor() : nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      glfwPollEvents();
      return glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE;
    }));
  }

  // The answer to "SystemNavigator.pop" with |behavior|, while this thread drains the
  // plugin's queue as the main loop does. Log lines go to |*lines|.
  std::string Pop(PopBehavior behavior, std::string* lines = nullptr) {
    RecordingMessenger messenger;
    Desktop desktop;
    PlatformPlugin plugin{desktop};
    plugin.SetPopBehavior(behavior);
    EXPECT_FALSE(plugin.InitPlugin(messenger));
    EXPECT_FALSE(plugin.InitPluginGLFW(window));
    plugin.SetMainThreadQueue(&main_thread);
    ::testing::internal::CaptureStdout();
    auto r =
        messenger.Deliver("flutter/platform", R"({"method":"SystemNavigator.pop","args":null})");
    const bool answered = WaitUntil([&] {
      main_thread.ExecuteTasks();
      glfwPollEvents();
      return r->Count() > 0;
    });
    std::string out = ::testing::internal::GetCapturedStdout();
    if (lines != nullptr) *lines = std::move(out);
    return answered ? r->Reply() : "(no answer)";
  }

  // Whether |attribute| of the window comes to have |value|, pumping window events.
  bool Becomes(int attribute, int value) {
    return WaitUntil(
        [&] {
          glfwPollEvents();
          return glfwGetWindowAttrib(window, attribute) == value;
        },
        kE2eTimeout);
  }

  std::unique_ptr<XServer> x;
  bool glfw_started = false;
  GLFWwindow* window = nullptr;
  tasker::Tasker main_thread;
};

TEST_F(PopWindowTest, None_AnswersNullAndLeavesTheWindowAlone) {
  Open({});
  EXPECT_EQ(Pop(PopBehaviorNone), "[null]");
  glfwPollEvents();
  EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_VISIBLE), GLFW_TRUE);
  EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_ICONIFIED), GLFW_FALSE);
  EXPECT_EQ(glfwWindowShouldClose(window), GLFW_FALSE);
}

TEST_F(PopWindowTest, Hide_HidesTheWindow) {
  Open({});
  EXPECT_EQ(Pop(PopBehaviorHide), "[null]");
  EXPECT_TRUE(Becomes(GLFW_VISIBLE, GLFW_FALSE));
  EXPECT_EQ(glfwWindowShouldClose(window), GLFW_FALSE);
}

TEST_F(PopWindowTest, Iconify_MinimisesTheWindow) {
  Open({});
  EXPECT_EQ(Pop(PopBehaviorIconify), "[null]");
  EXPECT_TRUE(Becomes(GLFW_ICONIFIED, GLFW_TRUE));
  EXPECT_EQ(glfwWindowShouldClose(window), GLFW_FALSE);
}

TEST_F(PopWindowTest, Close_SetsTheCloseFlagBeforeAnswering) {
  Open({});
  EXPECT_EQ(Pop(PopBehaviorClose), "[null]");
  EXPECT_EQ(glfwWindowShouldClose(window), GLFW_TRUE);
  EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_VISIBLE), GLFW_TRUE);
}

// Without a window manager a full-screen window is override-redirect, and GLFW refuses to
// minimise it: the refusal is printed and answered, and the window stays as it was.
TEST_F(PopWindowTest, Iconify_RefusedByGLFW_IsPrintedAndAnswered) {
  XServerOptions no_window_manager;
  no_window_manager.window_manager = false;
  Open(no_window_manager, /*full_screen=*/true);
  std::string lines;
  const std::string reply = Pop(PopBehaviorIconify, &lines);
  const std::string glfw_text =
      "X11: Iconification of full screen windows requires a WM that supports EWMH full screen";
  EXPECT_EQ(reply, R"(["error","failed to iconify window: )" + glfw_text + R"(",null])");
  EXPECT_EQ(lines, "tarnex: error on iconifying window: " + glfw_text +
                       "\n"
                       "tarnex: handler for method 'SystemNavigator.pop' on channel "
                       "'flutter/platform' returned an "
                       "error: failed to iconify window: " +
                       glfw_text + "\n");
  glfwPollEvents();
  EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_ICONIFIED), GLFW_FALSE);
}

}  // namespace
}  // namespace flutter

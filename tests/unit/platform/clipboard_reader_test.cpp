// The clipboard reader against a real X server (Xvfb) and GLFW in this process, with
// owners that answer at once, late or never (lagging_clipboard_owner), and the test's
// thread playing the main loop that drains the reader's queue.

#include "tarnex/desktop/x11/clipboard_reader.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnex/desktop/x11/connection.hpp"
#include "tarnex/desktop/x11/selection_reader.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

namespace flutter {
namespace {

using namespace tarnex::testing;

// Compared whole with the error's text, so a change to the reader's limit or wording has to be
// repeated here.
constexpr char kTimedOut[] = "X11: the clipboard's owner did not answer within 1000 ms";

class ClipboardReaderTest : public ::testing::Test {
 protected:
  // The server, the window and the connection are made once and shared by the suite's tests.
  // DISPLAY has to name the new server before glfwInit, because GLFW on X11 opens the display that
  // variable gives.
  static void SetUpTestSuite() {
    auto [server, err] = XServer::Start({.window_manager = false});
    ASSERT_FALSE(err) << err.Text();
    x = server.release();
    setenv("DISPLAY", x->Display().c_str(), 1);
    ASSERT_EQ(glfwInit(), GLFW_TRUE);
    // No OpenGL context is asked for: the window is hidden and serves just as the handle that Read
    // and Write take.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(64, 64, "clipboard", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // A second connection to the same server, beside GLFW's own. SetUp hands it to the reader, and
    // ReadOnce dispatches and flushes it.
    auto [made, desktop_err] = x11::Connection::Open(x->Display());
    ASSERT_FALSE(desktop_err) << desktop_err.Text();
    desktop = made.release();
  }
  // Clients go before the server: the connection and GLFW are closed while the display they use
  // still exists.
  static void TearDownTestSuite() {
    delete desktop;
    glfwDestroyWindow(window);
    glfwTerminate();
    delete x;
  }

  void SetUp() override {
    reader.SetMainThreadQueue(&main_thread);
    reader.SetDesktop(desktop);
    auto [made, err] = TempDir::Create("tarnex-clipboard");
    ASSERT_FALSE(err) << err.Text();
    dir = std::move(made);
  }

  // A client that owns the clipboard and answers with |text| after |delay_ms|, or never
  // when |delay_ms| is negative. It stays until the test ends.
  void TakeClipboard(int delay_ms, const std::string& text = "") {
    ProcessOptions options;
    options.argv = {TARNEX_LAGGING_OWNER};
    // A negative delay passes no arguments at all, which is how the owner program is told never to
    // answer.
    if (delay_ms >= 0) options.argv.insert(options.argv.end(), {std::to_string(delay_ms), text});
    options.env = x->ClientEnv();
    // The count is taken before the new owner is added, giving owner0.txt, owner1.txt and so on.
    // With a shared file, the line of an earlier owner could satisfy the wait below.
    options.stdout_path = dir->Path() + "/owner" + std::to_string(owners.size()) + ".txt";
    auto started = Process::Start(options);
    ASSERT_FALSE(started.err) << started.err.Text();
    Process& owner = *owners.emplace_back(std::move(started.value));
    // The owner prints this line once it holds the clipboard. Reading earlier could still reach
    // the previous owner and get its text.
    ASSERT_TRUE(WaitUntil([&] { return owner.Stdout() == "owner\n"; }));
  }

  struct Outcome {
    bool before_return;  // answered inside Read
    std::string text;    // or the error's text
  };

  // One read, draining the queue as the main loop does until it is answered.
  Outcome ReadOnce() {
    std::optional<Result<std::string>> got;
    reader.Read(window, [&](Result<std::string> r) { got = std::move(r); });
    // Must be taken before the queue is drained, since afterwards an answer from inside Read looks
    // the same as one from the loop.
    const bool before_return = got.has_value();
    EXPECT_TRUE(WaitUntil([&] {
      main_thread.ExecuteTasks();
      desktop->Dispatch();
      EXPECT_FALSE(desktop->Flush());  // as the main loop does after its pass
      return got.has_value();
    }));
    // A text that no case expects, so a missing answer fails the comparison instead of
    // dereferencing an empty optional.
    if (!got) return {before_return, "(no answer)"};
    return {before_return, got->err ? got->err.Text() : got->value};
  }

  static XServer* x;
  static GLFWwindow* window;
  static x11::Connection* desktop;
  // Members are destroyed in reverse order: the owner processes first, then the reader, then the
  // queue it points to, and last the directory with the owners' output.
  std::unique_ptr<TempDir> dir;
  tasker::Tasker main_thread;
  ClipboardReader reader;
  std::vector<std::unique_ptr<Process>> owners;
};
XServer* ClipboardReaderTest::x = nullptr;
GLFWwindow* ClipboardReaderTest::window = nullptr;
x11::Connection* ClipboardReaderTest::desktop = nullptr;

TEST_F(ClipboardReaderTest, Read_AnswersAtOnceOrFromTheLoopAsTheOwnerDoes) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool before_return;
    std::string text;
  };
  // The order matters, as the cases share one reader and one clipboard. "no owner" has to run
  // before Write or a client takes the clipboard, and the last case needs the silent owner just
  // before it. A delay of 300 ms outlasts the wait inside Read but not the 1000 ms limit, so
  // "late" arrives through the queue.
  const Case cases[] = {
      {"no owner", [] {}, true, x11::kNoText},
      {"this process owns it", [&] { reader.Write(window, "mine"); }, true, "mine"},
      {"owner answers at once", [&] { TakeClipboard(0, "quick"); }, true, "quick"},
      {"owner answers after 300 ms", [&] { TakeClipboard(300, "late"); }, false, "late"},
      {"owner never answers", [&] { TakeClipboard(-1); }, false, kTimedOut},
      {"an owner after one that never answered", [&] { TakeClipboard(0, "again"); }, true, "again"},
  };
  for (const Case& c : cases) {
    c.arrange();
    const Outcome got = ReadOnce();
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_EQ(got.before_return, c.before_return) << c.name;
  }
}

TEST_F(ClipboardReaderTest, ReadWhileOneWaits_GetsThatReadsAnswer) {
  // The 300 ms delay keeps the first read waiting while the second starts. Both callbacks then get
  // the one text, and neither may run before the queue is drained.
  TakeClipboard(300, "shared");
  std::vector<std::string> got;
  for (int i = 0; i < 2; ++i) {
    reader.Read(window,
                [&](Result<std::string> r) { got.push_back(r.err ? r.err.Text() : r.value); });
  }
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(WaitUntil([&] {
    main_thread.ExecuteTasks();
    return got.size() == 2;
  }));
  EXPECT_EQ(got, (std::vector<std::string>{"shared", "shared"}));
}

TEST_F(ClipboardReaderTest, WithoutAMainLoop_ALateOwnerFailsAfterTheLoopBudget) {
  // With the queue closed, a late answer has no loop to arrive from. Read therefore gives up by
  // itself after 50 ms, well before the owner's 300 ms, and reports the error before it returns.
  main_thread.Close();
  TakeClipboard(300, "too late");
  const Outcome got = ReadOnce();
  EXPECT_TRUE(got.before_return);
  EXPECT_EQ(got.text,
            "X11: the clipboard's owner did not answer within 50 ms, and no main loop runs to "
            "wait longer");
}

}  // namespace
}  // namespace flutter

// The platform plugin's handlers where no window is needed: argument checking, the
// unsupported clipboard formats, the pop behaviours that do no window work, and the
// answers once the main loop has ended. The window work itself is tested under Xvfb
// (pop_window_test.cpp and the end-to-end tests).

#include <gtest/gtest.h>

#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/builtin/text_input_plugin.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tests/support/recording_messenger.hpp"
#include "tests/support/wait.hpp"

namespace flutter {
namespace {

using tarnex::testing::RecordingMessenger;
using tarnex::testing::WaitUntil;

std::string CallText(const std::string& method, const std::string& args_json) {
  if (args_json.empty()) return R"({"method":")" + method + R"("})";
  return R"({"method":")" + method + R"(","args":)" + args_json + "}";
}

// A platform plugin on a recording messenger of its own, with no window.
struct PlatformUnderTest {
  // Nothing drains |main_thread| here: a handler that waited for the main thread would
  // never answer, and the test would fail on the time-out.
  PlatformUnderTest(PopBehavior behavior, tasker::Tasker* main_thread) {
    plugin.SetPopBehavior(behavior);
    EXPECT_FALSE(plugin.InitPlugin(messenger));
    EXPECT_FALSE(plugin.InitPluginGLFW(nullptr));
    plugin.SetMainThreadQueue(main_thread);
  }

  // The one answer to |method| with |args_json| ("" for a call without "args"); the log
  // lines written meanwhile go to |*lines|.
  std::string Call(const std::string& method, const std::string& args_json,
                   std::string* lines = nullptr) {
    ::testing::internal::CaptureStdout();
    auto r = messenger.Deliver("flutter/platform", CallText(method, args_json));
    const bool answered = r != nullptr && WaitUntil([&] { return r->Count() > 0; });
    std::string out = ::testing::internal::GetCapturedStdout();
    if (lines != nullptr) *lines = std::move(out);
    return answered ? r->Reply() : "(no answer)";
  }

  RecordingMessenger messenger;
  Desktop desktop;
  PlatformPlugin plugin{desktop};
};

class PlatformTest : public ::testing::Test {
 protected:
  tasker::Tasker tasker;
};

TEST_F(PlatformTest, BadArguments_AreRefusedBeforeAnyWindowWork) {
  PlatformUnderTest p(PopBehaviorNone, &tasker);
  struct {
    const char* method;
    const char* args;
    const char* reply;
  } cases[] = {
      {"Clipboard.setData", R"("x")",
       R"(["error","failed to decode json arguments for handleClipboardSetData: cannot decode JSON string into an object",null])"},
      {"Clipboard.setData", R"({"text":5})",
       R"(["error","failed to decode json arguments for handleClipboardSetData: field 'text': cannot decode JSON number into a string",null])"},
      {"Clipboard.setData", "",
       R"(["error","failed to decode json arguments for handleClipboardSetData: The document is empty at offset 0",null])"},
      {"Clipboard.getData", "5",
       R"(["error","failed to decode json arguments for handleClipboardGetData: cannot decode JSON number into a string",null])"},
      {"Clipboard.getData", R"({"format":"text/plain"})",
       R"(["error","failed to decode json arguments for handleClipboardGetData: cannot decode JSON object into a string",null])"},
      {"Clipboard.getData", R"("text/html")",
       R"(["error","obtaining mime type text/html from clipboard is not yet supported in tarnex",null])"},
      {"Clipboard.getData", R"("Text/Plain")",
       R"(["error","obtaining mime type Text/Plain from clipboard is not yet supported in tarnex",null])"},
      {"Clipboard.getData", R"("text/plain;charset=utf-8")",
       R"(["error","obtaining mime type text/plain;charset=utf-8 from clipboard is not yet supported in tarnex",null])"},
      {"Clipboard.getData", R"("text/plain\u0000")",
       "[\"error\",\"obtaining mime type text/plain\\u0000 from clipboard is not yet supported in "
       "tarnex\",null]"},
      {"Clipboard.getData", "null",
       R"(["error","obtaining mime type  from clipboard is not yet supported in tarnex",null])"},
      {"SystemChrome.setApplicationSwitcherDescription", R"({"label":"Notes","primaryColor":1.5})",
       R"(["error","failed to decode arguments: field 'primaryColor': cannot decode JSON number 1.5 into a 64-bit integer",null])"},
      {"SystemChrome.setApplicationSwitcherDescription",
       R"({"label":"Notes","primaryColor":9223372036854775808})",
       R"(["error","failed to decode arguments: field 'primaryColor': cannot decode JSON number 9223372036854775808 into a 64-bit integer",null])"},
      {"SystemChrome.setApplicationSwitcherDescription", R"({"label":["Notes"]})",
       R"(["error","failed to decode arguments: field 'label': cannot decode JSON array into a string",null])"},
      {"SystemChrome.setApplicationSwitcherDescription", "[]",
       R"(["error","failed to decode arguments: cannot decode JSON array into an object",null])"},
      {"Clipboard.hasStrings", "5",
       R"(["error","failed to decode json arguments for handleClipboardHasStrings: cannot decode JSON number into a string",null])"},
      // Only text is offered: any other format has none, without a read.
      {"Clipboard.hasStrings", R"("text/html")", R"([{"value":false}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.Call(c.method, c.args), c.reply) << c.method << " " << c.args;
  }
}

// Calls of a current framework that need nothing from a desktop window: an empty reply
// (which the framework ignores), and no line per call.
TEST_F(PlatformTest, CallsThatNeedNothing_GetAnEmptyReplyWithoutALine) {
  PlatformUnderTest p(PopBehaviorNone, &tasker);
  NavigationPlugin navigation;
  Desktop desktop;
  TextInputPlugin text_input{navigation, desktop};
  ASSERT_FALSE(text_input.InitPlugin(p.messenger));
  ASSERT_FALSE(text_input.InitPluginGLFW(nullptr));
  const struct {
    const char* channel;
    const char* method;
    const char* args;
  } cases[] = {
      {"flutter/textinput", "TextInput.show", ""},
      {"flutter/textinput", "TextInput.hide", ""},
      {"flutter/textinput", "TextInput.setEditableSizeAndTransform",
       R"({"width":200,"height":20,"transform":[1,0,0,0,0,1,0,0,0,0,1,0,10,20,0,1]})"},
      {"flutter/textinput", "TextInput.setMarkedTextRect",
       R"({"x":0,"y":0,"width":-1,"height":-1})"},
      {"flutter/textinput", "TextInput.setCaretRect", R"({"x":4,"y":0,"width":2,"height":18})"},
      {"flutter/textinput", "TextInput.setStyle",
       R"({"fontFamily":null,"fontSize":14,"fontWeightIndex":3,"textAlignIndex":4,"textDirectionIndex":1})"},
      {"flutter/textinput", "TextInput.requestAutofill", ""},
      {"flutter/textinput", "TextInput.finishAutofillContext", "true"},
      {"flutter/platform", "SystemSound.play", R"("SystemSoundType.click")"},
      {"flutter/platform", "HapticFeedback.vibrate", R"("HapticFeedbackType.lightImpact")"},
      {"flutter/platform", "SystemChrome.setSystemUIOverlayStyle",
       R"({"systemNavigationBarColor":null,"statusBarBrightness":"Brightness.dark"})"},
      {"flutter/platform", "SystemChrome.setPreferredOrientations",
       R"(["DeviceOrientation.portraitUp"])"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto r = p.messenger.Deliver(c.channel, CallText(c.method, c.args));
    const bool answered = r != nullptr && WaitUntil([&] { return r->Count() > 0; });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.method;
    ASSERT_TRUE(answered) << c.method;
    EXPECT_EQ(r->Reply(), "") << c.method;
    EXPECT_EQ(r->Count(), 1u) << c.method;
  }
}

TEST_F(PlatformTest, PopWithBehaviourNone_AnswersNullWithoutTheMainThread) {
  PlatformUnderTest p(PopBehaviorNone, nullptr);
  for (const char* args : {"null", "[1,2]", R"({"animated":true})", ""}) {
    EXPECT_EQ(p.Call("SystemNavigator.pop", args), "[null]") << args;
  }
}

TEST_F(PlatformTest, PopWithUnknownBehaviour_NamesTheSettingsType) {
  for (int64_t value : {4, -1}) {
    PlatformUnderTest p(PopBehavior{value}, &tasker);
    std::string lines;
    EXPECT_EQ(
        p.Call("SystemNavigator.pop", "null", &lines),
        R"(["error","unknown pop behavior flutter.popBehavior not implemented by platform handler",null])");
    EXPECT_EQ(lines,
              "tarnex: handler for method 'SystemNavigator.pop' on channel 'flutter/platform' "
              "returned an error: "
              "unknown pop behavior flutter.popBehavior not implemented by platform handler\n");
  }
}

// Once the main loop has ended (the application closed the queue), every call that needs
// the window is answered with an error at once: nobody would ever run its task, and the
// window may be gone.
TEST_F(PlatformTest, AfterTheMainLoopEnded_WindowWorkIsRefused) {
  tasker.Close();
  struct {
    PopBehavior behavior;
    const char* method;
    const char* args;
    const char* reply;
  } cases[] = {
      {PopBehaviorNone, "Clipboard.setData", R"({"text":"x"})",
       R"(["error","failed to set clipboard: the main loop has ended",null])"},
      {PopBehaviorNone, "Clipboard.getData", R"("text/plain")",
       R"(["error","failed to get string from clipboard: the main loop has ended",null])"},
      {PopBehaviorNone, "SystemChrome.setApplicationSwitcherDescription", R"({"label":"x"})",
       R"(["error","failed to set window title: the main loop has ended",null])"},
      {PopBehaviorNone, "SystemNavigator.pop", "null", "[null]"},
      // A question with a safe answer: no text.
      {PopBehaviorNone, "Clipboard.hasStrings", R"("text/plain")", R"([{"value":false}])"},
      {PopBehaviorHide, "SystemNavigator.pop", "null",
       R"(["error","failed to hide window: the main loop has ended",null])"},
      {PopBehaviorIconify, "SystemNavigator.pop", "null",
       R"(["error","failed to iconify window: the main loop has ended",null])"},
      {PopBehaviorClose, "SystemNavigator.pop", "null",
       R"(["error","failed to close window: the main loop has ended",null])"},
  };
  for (const auto& c : cases) {
    PlatformUnderTest p(c.behavior, &tasker);
    EXPECT_EQ(p.Call(c.method, c.args), c.reply) << c.method;
  }
}

}  // namespace
}  // namespace flutter

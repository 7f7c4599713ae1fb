// The built-in plugins in the real runner under Xvfb + openbox, with the stand-in engine
// playing the Dart side: the clipboard shared with other programs, the window title as
// the window manager reads it, the route pop, minimise and restore, and raw key events.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tarnex/builtin/key_event_plugin.hpp"
#include "tarnex/plugin/json.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {
namespace {

// |value| as the runner's JSON writer puts it on the wire.
std::string WireJson(const flutter::Value& value) {
  return flutter::plugin::EncodeJSON(value).value;
}

std::string ClipboardArgs(const std::string& text) {
  return WireJson(flutter::Record{{{"text", text}}});
}

std::string ErrorEnvelope(const std::string& message) {
  return WireJson(flutter::List{"error", message, flutter::Value()});
}

// 1 MiB of text: well past what one X request or property transfer carries, so it needs
// the selection's incremental transfer, with multi-byte characters cut nowhere.
std::string LongText() {
  std::string text;
  while (text.size() < (1u << 20)) text += "0123456789 abcdefghij ÄÖÜ €\n";
  return text;
}

class PlatformE2eTest : public RunnerE2eTest {
 protected:
  std::string CallPlatform(const std::string& method, const std::string& args_json) {
    return CallFromDart("flutter/platform", JsonMethodCall(method, args_json));
  }

  // Waits until |channel| has carried |want.size()| messages, then compares them.
  void ExpectSentOn(const std::string& channel, const std::vector<std::string>& want) {
    WaitUntil([&] { return SentOn(channel).size() >= want.size(); }, kE2eTimeout);
    EXPECT_EQ(SentOn(channel), want) << channel;
  }

  std::string Title() { return x_->Property(window_, "_NET_WM_NAME").value; }
};

TEST_F(PlatformE2eTest, ClipboardSetData_OtherProgramsReadTheTextOnceAnswered) {
  for (const std::string& text :
       {std::string("abc"), std::string("Grüße, 世界 🎉"), std::string(), LongText()}) {
    const std::string name = text.substr(0, 20) + " (" + std::to_string(text.size()) + " bytes)";
    ASSERT_EQ(CallPlatform("Clipboard.setData", ClipboardArgs(text)), "[null]") << name;
    // Read at once: the answer comes only after the clipboard holds the text.
    auto [held, err] = x_->Clipboard();
    EXPECT_FALSE(err) << name << ": " << err.Text();
    EXPECT_TRUE(held == text) << name << ": xclip read " << held.size() << " bytes";
    EXPECT_TRUE(CallPlatform("Clipboard.getData", R"("text/plain")") ==
                "[" + ClipboardArgs(text) + "]")
        << name;
  }
  // Further members are ignored; an object without "text" empties the clipboard.
  ASSERT_EQ(CallPlatform("Clipboard.setData", R"({"text":"x","html":"<b>x</b>"})"), "[null]");
  EXPECT_EQ(x_->Clipboard().value, "x");
  ASSERT_EQ(CallPlatform("Clipboard.setData", "{}"), "[null]");
  EXPECT_EQ(x_->Clipboard().value, "");
}

TEST_F(PlatformE2eTest, ClipboardGetData_TextPutByAnotherProgram) {
  struct {
    const char* name;
    std::string put;
    std::string got;
  } cases[] = {
      {"ASCII", "abc", "abc"},
      {"non-ASCII", "Grüße, 世界 🎉", "Grüße, 世界 🎉"},
      {"invalid UTF-8 becomes U+FFFD", "ok\xff\xfe!\xc3",
       "ok\xef\xbf\xbd\xef\xbf\xbd!\xef\xbf\xbd"},
      {"1 MiB", LongText(), LongText()},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(x_->SetClipboard(c.put)) << c.name;
    // An empty text reads back like no owner at all; wait until xclip truly owns it.
    ASSERT_TRUE(WaitUntil([&] { return !x_->Clipboard().err; })) << c.name;
    const std::string reply = CallPlatform("Clipboard.getData", R"("text/plain")");
    EXPECT_TRUE(reply == "[" + WireJson(flutter::Record{{{"text", c.got}}}) + "]")
        << c.name << ": " << reply.substr(0, 200);
  }
}

TEST_F(PlatformE2eTest, ClipboardGetData_Errors) {
  // Nothing owns the clipboard yet.
  EXPECT_EQ(CallPlatform("Clipboard.getData", R"("text/plain")"),
            ErrorEnvelope(
                "failed to get string from clipboard: X11: Failed to convert selection to string"));
  ASSERT_FALSE(x_->SetClipboard("abc"));
  for (const char* format : {"text/html", "Text/Plain"}) {
    EXPECT_EQ(CallPlatform("Clipboard.getData", WireJson(format)),
              ErrorEnvelope(std::string("obtaining mime type ") + format +
                            " from clipboard is not yet supported in tarnex"));
  }
  EXPECT_EQ(CallPlatform("Clipboard.getData", R"("text/plain")"), R"([{"text":"abc"}])");
}

TEST_F(PlatformE2eTest, ClipboardHasStrings_FollowsWhatTheClipboardHolds) {
  const std::string yes = R"([{"value":true}])", no = R"([{"value":false}])";
  EXPECT_EQ(CallPlatform("Clipboard.hasStrings", R"("text/plain")"), no) << "no owner";
  ASSERT_FALSE(x_->SetClipboard("abc"));
  ASSERT_TRUE(WaitUntil([&] { return x_->Clipboard().value == "abc"; }));
  EXPECT_EQ(CallPlatform("Clipboard.hasStrings", R"("text/plain")"), yes) << "xclip holds text";
  EXPECT_EQ(CallPlatform("Clipboard.hasStrings", R"("text/html")"), no) << "only text is offered";
  ASSERT_FALSE(x_->SetClipboard(""));
  ASSERT_TRUE(WaitUntil([&] { return !x_->Clipboard().err && x_->Clipboard().value.empty(); }));
  EXPECT_EQ(CallPlatform("Clipboard.hasStrings", R"("text/plain")"), no) << "xclip holds nothing";
  ASSERT_EQ(CallPlatform("Clipboard.setData", ClipboardArgs("ours")), "[null]");
  EXPECT_EQ(CallPlatform("Clipboard.hasStrings", R"("text/plain")"), yes) << "the runner's text";
  // An empty clipboard is no fault: no line.
  CloseAndCheck();
  EXPECT_EQ(app_->Stdout().find("clipboard"), std::string::npos) << app_->Stdout();
}

TEST_F(PlatformE2eTest, SwitcherDescription_SetsTheTitleTheWindowManagerReads) {
  const std::string method = "SystemChrome.setApplicationSwitcherDescription";
  EXPECT_EQ(Title(), "\"Loading..\"");
  EXPECT_EQ(CallPlatform(method, R"({"label":"Notes","primaryColor":4280391411})"), "[null]");
  EXPECT_EQ(Title(), "\"Notes\"");

  EXPECT_EQ(CallPlatform(method, R"({"label":"Grüße – 世界","primaryColor":null})"), "[null]");
  EXPECT_EQ(Title(), "\"Grüße – 世界\"");

  EXPECT_EQ(
      CallPlatform(method, R"({"label":"Ignored","primaryColor":1.5})"),
      ErrorEnvelope(
          "failed to decode arguments: field 'primaryColor': cannot decode JSON number 1.5 into "
          "a 64-bit integer"));
  EXPECT_EQ(Title(), "\"Grüße – 世界\"");
}

TEST_F(PlatformE2eTest, SystemNavigatorPop_AnswersNullAndTheWindowStays) {
  for (const char* args : {"null", "[1,\"a\"]", R"({"animated":true})"}) {
    EXPECT_EQ(CallPlatform("SystemNavigator.pop", args), "[null]") << args;
  }
  // Still running, still shown at its size: a later call is served by the same window.
  EXPECT_EQ(
      CallPlatform("SystemChrome.setApplicationSwitcherDescription", R"({"label":"still here"})"),
      "[null]");
  EXPECT_TRUE(app_->Running());
  EXPECT_EQ(x_->WaitForWindowOf(app_->Pid()), window_);
  EXPECT_EQ(x_->WindowSize(window_).value, std::make_pair(800, 600));
  EXPECT_EQ(Title(), "\"still here\"");
}

TEST_F(PlatformE2eTest, MinimiseRestoreMinimise_SendsPausedResumedPaused) {
  // A round trip first, so that start-up is over: it sends no lifecycle message.
  EXPECT_EQ(CallPlatform("SystemNavigator.pop", "null"), "[null]");
  EXPECT_TRUE(SentOn("flutter/lifecycle").empty());

  // Minimising also takes the focus away: "inactive" may come before "paused", as the
  // window manager orders the two. Without it the states are exactly these.
  const auto states_but_inactive = [&] {
    std::vector<std::string> out;
    for (std::string& state : SentOn("flutter/lifecycle")) {
      if (state != "AppLifecycleState.inactive") out.push_back(std::move(state));
    }
    return out;
  };
  const auto expect_states = [&](const std::vector<std::string>& want) {
    WaitUntil([&] { return states_but_inactive().size() >= want.size(); }, kE2eTimeout);
    EXPECT_EQ(states_but_inactive(), want);
  };
  const std::string id = XServer::Hex(window_);
  Xdotool({"windowactivate", "--sync", id});
  Xdotool({"windowminimize", "--sync", id});
  expect_states({"AppLifecycleState.paused"});
  ASSERT_EQ(x_->Run({"wmctrl", "-i", "-a", id}).status, 0);
  expect_states({"AppLifecycleState.paused", "AppLifecycleState.resumed"});
  Xdotool({"windowminimize", "--sync", id});
  expect_states({"AppLifecycleState.paused", "AppLifecycleState.resumed",
                 "AppLifecycleState.paused"});
  // No state twice in a row, and none but these.
  const std::vector<std::string> sent = SentOn("flutter/lifecycle");
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_NE(sent[i], sent[i - 1]) << i;
  EXPECT_LE(sent.size(), 5u) << ::testing::PrintToString(sent);
}

TEST_F(PlatformE2eTest, FocusAnotherWindowAndBack_SendsInactiveThenResumed) {
  const std::string id = XServer::Hex(window_);
  Xdotool({"windowactivate", "--sync", id});
  // A round trip, so that start-up and the activation are over: they send no state.
  EXPECT_EQ(CallPlatform("SystemNavigator.pop", "null"), "[null]");
  EXPECT_TRUE(SentOn("flutter/lifecycle").empty()) << ::testing::PrintToString(SentOn("flutter/lifecycle"));

  ProcessOptions options;
  options.argv = {"xmessage", "another window"};
  options.env = x_->ClientEnv();
  auto [other, err] = Process::Start(options);
  ASSERT_FALSE(err) << err.Text();
  // xmessage does not name its process on its window: found by its class.
  WindowId other_window = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const CommandResult r =
        x_->Run({"xdotool", "search", "--onlyvisible", "--classname", "xmessage"});
    other_window = static_cast<WindowId>(std::strtoul(r.out.c_str(), nullptr, 10));
    return r.status == 0 && other_window != 0;
  }));
  Xdotool({"windowactivate", "--sync", XServer::Hex(other_window)});
  ExpectSentOn("flutter/lifecycle", {"AppLifecycleState.inactive"});
  Xdotool({"windowactivate", "--sync", id});
  ExpectSentOn("flutter/lifecycle", {"AppLifecycleState.inactive", "AppLifecycleState.resumed"});
  Xdotool({"windowactivate", "--sync", XServer::Hex(other_window)});
  ExpectSentOn("flutter/lifecycle", {"AppLifecycleState.inactive", "AppLifecycleState.resumed",
                                     "AppLifecycleState.inactive"});
  // Minimised while unfocused: paused; a focus while minimised does not resume it.
  Xdotool({"windowminimize", "--sync", id});
  ExpectSentOn("flutter/lifecycle", {"AppLifecycleState.inactive", "AppLifecycleState.resumed",
                                     "AppLifecycleState.inactive", "AppLifecycleState.paused"});
}

// The raw key message the runner sends for one GLFW key event under Xvfb's keymap.
std::string KeyMessage(int key_code, const char* type, int scan_code, int modifiers) {
  return WireJson(flutter::Record{{{"toolkit", "glfw"},
                                   {"keyCode", key_code},
                                   {"type", type},
                                   {"scanCode", scan_code},
                                   {"modifiers", modifiers},
                                   {"keymap", "linux"},
                                   {"unicodeScalarValues", flutter::UnshiftedCharacter(key_code)}}});
}

TEST_F(PlatformE2eTest, Keys_SendExactRawKeyEventsAndEscapePopsTheRoute) {
  Xdotool({"windowactivate", "--sync", XServer::Hex(window_)});
  std::vector<std::string> want;
  struct {
    const char* keys;  // as xdotool names them
    std::vector<std::string> sent;
  } cases[] = {
      {"a", {KeyMessage(65, "keydown", 38, 0), KeyMessage(65, "keyup", 38, 0)}},
      // X reports the modifiers held before each event; xdotool lets go of the
      // modifiers first, so the A's release carries none.
      {"shift+ctrl+a",
       {KeyMessage(340, "keydown", 50, 0), KeyMessage(341, "keydown", 37, 1),
        KeyMessage(65, "keydown", 38, 3), KeyMessage(340, "keyup", 50, 3),
        KeyMessage(341, "keyup", 37, 2), KeyMessage(65, "keyup", 38, 0)}},
      // A key GLFW has no name for: key code -1, the X key code as scan code.
      {"XF86AudioMute", {KeyMessage(-1, "keydown", 121, 0), KeyMessage(-1, "keyup", 121, 0)}},
      {"Escape", {KeyMessage(256, "keydown", 9, 0), KeyMessage(256, "keyup", 9, 0)}},
  };
  for (const auto& c : cases) {
    Xdotool({"key", c.keys});
    want.insert(want.end(), c.sent.begin(), c.sent.end());
    ExpectSentOn("flutter/keyevent", want);
  }
  // Escape asks the Dart side to pop the route, though no text client is set.
  ExpectSentOn("flutter/navigation", {R"({"method":"popRoute","args":null})"});
  EXPECT_EQ(app_->Stdout().find("tarnex: Unknown key event type"), std::string::npos);
}

// Every key goes out with the X key code as its scan code, which the "linux" keymap reads,
// from the Windows build under Wine too. The modifiers are left out: Windows counts a
// modifier key's own press in them, X does not.
TEST_F(PlatformE2eTest, Keys_ScanCodesAreTheXKeyCodes) {
  Xdotool({"windowactivate", "--sync", XServer::Hex(window_)});
  const struct {
    const char* key;  // as xdotool names it
    int key_code;
    int scan_code;
  } cases[] = {{"a", 65, 38},
               {"Escape", 256, 9},
               {"Left", 263, 113},
               {"Control_R", 345, 105},
               {"Pause", 284, 127}};
  // xdotool may press another key with a modifier (Control_L with Control_R): each key's
  // own press and release are looked for among what was sent.
  const std::regex modifiers(R"("modifiers":[0-9]+,)");
  auto sent_without_modifiers = [&] {
    std::vector<std::string> sent = SentOn("flutter/keyevent");
    for (std::string& message : sent) message = std::regex_replace(message, modifiers, "");
    return sent;
  };
  for (const auto& c : cases) {
    Xdotool({"key", c.key});
    for (const char* type : {"keydown", "keyup"}) {
      const std::string want =
          std::regex_replace(KeyMessage(c.key_code, type, c.scan_code, 0), modifiers, "");
      auto found = [&] {
        const std::vector<std::string> sent = sent_without_modifiers();
        return std::find(sent.begin(), sent.end(), want) != sent.end();
      };
      EXPECT_TRUE(WaitUntil(found, kE2eTimeout)) << c.key << ": no " << want << "\n" << app_->Stdout();
    }
  }
}

TEST_F(PlatformE2eTest, Keys_HeldKeyRepeatsAreLoggedAndNotSent) {
  Xdotool({"windowactivate", "--sync", XServer::Hex(window_)});
  Xdotool({"keydown", "b"});
  const bool repeated = WaitUntil(
      [&] {
        return app_->Stdout().find("tarnex: Unknown key event type: 2\n") != std::string::npos;
      },
      kE2eTimeout);
  Xdotool({"keyup", "b"});
  EXPECT_TRUE(repeated) << "the X server did not repeat the held key";
  ExpectSentOn("flutter/keyevent",
               {KeyMessage(66, "keydown", 56, 0), KeyMessage(66, "keyup", 56, 0)});
}

}  // namespace
}  // namespace tarnex::testing

// Text editing in the real runner under Xvfb + openbox, with the stand-in engine playing
// the Dart side: the framework names a client and hands over its text, then real key and
// character input from xdotool edits it, with the clipboard shared with xclip. Each step
// checks every message the runner sends, in order, on the text input, navigation and raw
// key event channels: a key's raw key event goes first, its text input messages follow
// the framework's (empty) answer.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

// The editing state the runner sends to client 1; offsets in UTF-16 units.
std::string State(const std::string& text, int base, int extent) {
  return WireJson(flutter::Record{
      {{"method", "TextInputClient.updateEditingState"},
       {"args", flutter::List{1.0, flutter::Record{{
                                       {"text", text},
                                       {"selectionBase", base},
                                       {"selectionExtent", extent},
                                       {"selectionAffinity", "TextAffinity.downstream"},
                                       {"selectionIsDirectional", false},
                                       {"composingBase", 0},
                                       {"composingExtent", 0},
                                   }}}}}});
}
std::string State(const std::string& text, int caret) { return State(text, caret, caret); }

std::string Action(const std::string& action) {
  return R"({"method":"TextInputClient.performAction","args":[1,"TextInputAction.)" + action +
         R"("]})";
}

const std::string kPopRoute = R"({"method":"popRoute","args":null})";

// A raw key event in short form; the scan code is left out, since xdotool types
// characters missing from the keymap on a spare key code of its choosing.
std::string Key(const std::string& type, int key_code, int modifiers = 0) {
  return "key " + type + " " + std::to_string(key_code) + " mods " + std::to_string(modifiers);
}
// A press and release of an unmodified key.
std::vector<std::string> Tap(int key_code) {
  return {Key("keydown", key_code), Key("keyup", key_code)};
}

constexpr int kLeftCtrl = 341, kLeftShift = 340, kUnknown = -1;
constexpr int kCtrl = 2, kShift = 1;

// xdotool presses the modifiers, the key, then lets go of the modifiers before the key;
// X reports the modifiers held before each event.
std::vector<std::string> Chord(int key_code, bool shift,
                               const std::vector<std::string>& text_messages) {
  std::vector<std::string> out;
  int mods = 0;
  if (shift) {
    out.push_back(Key("keydown", kLeftShift));
    mods |= kShift;
  }
  out.push_back(Key("keydown", kLeftCtrl, mods));
  mods |= kCtrl;
  out.push_back(Key("keydown", key_code, mods));
  out.insert(out.end(), text_messages.begin(), text_messages.end());
  if (shift) {
    out.push_back(Key("keyup", kLeftShift, mods));
    mods &= ~kShift;
  }
  out.push_back(Key("keyup", kLeftCtrl, mods));
  out.push_back(Key("keyup", key_code));
  return out;
}

// One character typed: its key goes out, then the new state, then the key's release.
std::vector<std::string> Typed(int key_code, const std::string& state) {
  return {Key("keydown", key_code), state, Key("keyup", key_code)};
}

// An unmodified editing key: the raw key event goes to the framework first; the text
// input's messages follow its answer, before the next key event.
std::vector<std::string> Pressed(int key_code, const std::vector<std::string>& text_messages) {
  std::vector<std::string> out{Key("keydown", key_code)};
  out.insert(out.end(), text_messages.begin(), text_messages.end());
  out.push_back(Key("keyup", key_code));
  return out;
}

// Puts |keysyms| on key codes the X server's keymap leaves empty, so that xdotool types
// those characters with keys of the map. Otherwise it binds a spare key code for each
// character and unbinds it at once, and a client that reads the key press after the
// unbinding finds no character for it.
flutter::Error MapKeysyms(const XServer& x, const std::vector<std::string>& keysyms) {
  auto [dir, dir_err] = TempDir::Create("tarnex-keymap");
  if (dir_err) return dir_err;
  const std::string path = dir->Path() + "/keymap.xkb";
  CommandResult dump = x.Run({"xkbcomp", "-xkb", x.Display(), path});
  if (dump.status != 0) return flutter::Error("xkbcomp could not read the keymap: " + dump.err);
  std::string keymap = ReadFile(path);

  const size_t symbols = keymap.find("xkb_symbols");
  const size_t symbols_end = keymap.find("\n};", symbols);
  if (symbols == std::string::npos || symbols_end == std::string::npos) {
    return flutter::Error("no symbols section in the keymap");
  }
  // Key names with symbols, aliases resolved; then the named key codes without.
  std::map<std::string, std::string> aliases;
  std::regex alias(R"(alias\s+(<\w+>)\s*=\s*(<\w+>))");
  for (std::sregex_iterator
           i(keymap.begin(), keymap.begin() + static_cast<std::ptrdiff_t>(symbols), alias),
       end;
       i != end; ++i) {
    aliases[(*i)[1]] = (*i)[2];
  }
  std::set<std::string> used;
  std::regex key(R"(key\s+(<\w+>))");
  for (std::sregex_iterator i(keymap.begin() + static_cast<std::ptrdiff_t>(symbols),
                              keymap.begin() + static_cast<std::ptrdiff_t>(symbols_end), key),
       end;
       i != end; ++i) {
    const std::string name = (*i)[1];
    used.insert(aliases.count(name) != 0 ? aliases[name] : name);
  }
  std::vector<std::string> free;
  std::regex keycode(R"(\n\s*(<\w+>)\s*=\s*\d+;)");
  for (std::sregex_iterator
           i(keymap.begin(), keymap.begin() + static_cast<std::ptrdiff_t>(symbols), keycode),
       end;
       i != end; ++i) {
    if (used.count((*i)[1]) == 0) free.push_back((*i)[1]);
  }
  if (free.size() < keysyms.size()) return flutter::Error("too few empty key codes in the keymap");

  std::string added;
  for (size_t i = 0; i < keysyms.size(); ++i) {
    added += "\n    key " + free[free.size() - 1 - i] + " { [ " + keysyms[i] + " ] };";
  }
  keymap.insert(symbols_end, added);
  if (flutter::Error err = WriteFile(path, keymap)) return err;
  CommandResult load = x.Run({"xkbcomp", "-w", "0", path, x.Display()});
  if (load.status != 0) return flutter::Error("xkbcomp could not load the keymap: " + load.err);
  return {};
}

class TextinputE2eTest : public RunnerE2eTest {
 protected:
  void SetUp() override {
    StartX();
    if (HasFatalFailure()) return;
    // Before the runner starts, so that it reads the keymap with these keys.
    flutter::Error keymap_err = MapKeysyms(*x_, {"eacute", "odiaeresis", "U1F600"});
    ASSERT_FALSE(keymap_err) << keymap_err.Text();
    LaunchRunner();
    if (HasFatalFailure()) return;
    Xdotool({"windowactivate", "--sync", XServer::Hex(window_)});
  }

  // Sends a method call on "flutter/textinput" from the Dart side; returns the answer.
  std::string Call(const std::string& method, const std::string& args_json) {
    return CallFromDart("flutter/textinput", JsonMethodCall(method, args_json));
  }

  // Everything the runner sent on the text input, navigation and raw key event channels,
  // in order; raw key events in the short form of Key().
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    bundle_->Record().Poll();
    for (const Json* m : bundle_->Record().OfKind("message")) {
      const std::string channel = StringMember(*m, "channel").value_or("");
      const std::string data = StringMember(*m, "data").value_or("(not UTF-8)");
      if (channel == "flutter/keyevent") {
        std::string type;
        int64_t key_code = 0, modifiers = 0;
        flutter::Error err = flutter::plugin::DecodeJSON(
            flutter::plugin::JSONSource(data),
            {{"type", &type}, {"keyCode", &key_code}, {"modifiers", &modifiers}});
        out.push_back(err ? "bad key event " + data
                          : Key(type, static_cast<int>(key_code), static_cast<int>(modifiers)));
      } else if (channel == "flutter/textinput" || channel == "flutter/navigation") {
        out.push_back(data);
      }
    }
    return out;
  }

  // Runs |input| and checks that exactly |messages| follow what was sent before. Waiting
  // for the last of them is enough: the runner handles input in order, so anything sent
  // by mistake in between shows as a mismatch here or at the next step.
  void Step(const std::string& name, const std::function<void()>& input,
            const std::vector<std::string>& messages) {
    SCOPED_TRACE(name);
    input();
    want_.insert(want_.end(), messages.begin(), messages.end());
    WaitUntil([&] { return Sent().size() >= want_.size(); }, kE2eTimeout);
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(
        std::vector<std::string>(sent.begin() + std::min(seen_, sent.size()), sent.end()),
        std::vector<std::string>(want_.begin() + static_cast<std::ptrdiff_t>(seen_), want_.end()));
    // Compare from here on, so one wrong step does not fail every later one.
    want_ = sent;
    seen_ = sent.size();
  }
  void Step(const std::string& name, const std::vector<std::string>& xdotool,
            const std::vector<std::string>& messages) {
    Step(
        name, [&] { Xdotool(xdotool); }, messages);
  }

  std::vector<std::string> want_;
  size_t seen_ = 0;
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(TextinputE2eTest, EditingSession_SendsExactlyTheStatesActionsAndKeyEvents) {
  ASSERT_EQ(Call("TextInput.setClient", R"([1,{"inputAction":"TextInputAction.newline"}])"),
            "[null]");
  ASSERT_EQ(
      Call("TextInput.setEditingState", R"({"text":"","selectionBase":-1,"selectionExtent":-1})"),
      "[null]");
  EXPECT_EQ(Sent(), std::vector<std::string>{});

  Step("type héllo", {"type", "héllo"},
       Typed('H', State("h", 1)) + Typed(kUnknown, State("hé", 2)) + Typed('L', State("hél", 3)) +
           Typed('L', State("héll", 4)) + Typed('O', State("héllo", 5)));
  Step("type an emoji", {"type", "\U0001F600"}, Typed(kUnknown, State("héllo\U0001F600", 7)));
  Step("Backspace removes the whole emoji", {"key", "BackSpace"},
       Pressed(259, {State("héllo", 5)}));
  Step("type wörld", {"type", " wörld"},
       Typed(' ', State("héllo ", 6)) + Typed('W', State("héllo w", 7)) +
           Typed(kUnknown, State("héllo wö", 8)) + Typed('R', State("héllo wör", 9)) +
           Typed('L', State("héllo wörl", 10)) + Typed('D', State("héllo wörld", 11)));
  Step("Left", {"key", "Left"}, Pressed(263, {State("héllo wörld", 10)}));
  Step("Delete", {"key", "Delete"}, Pressed(261, {State("héllo wörl", 10)}));
  Step("Control+Left to the word's start", {"key", "ctrl+Left"},
       Chord(263, false, {State("héllo wörl", 6)}));
  Step("Control+Shift+Right selects the word", {"key", "shift+ctrl+Right"},
       Chord(262, true, {State("héllo wörl", 6, 10)}));
  Step("Control+C", {"key", "ctrl+c"}, Chord('C', false, {}));
  EXPECT_EQ(x_->Clipboard().value, "wörl");
  Step("Shift+Left shrinks the selection", {"key", "shift+Left"},
       std::vector<std::string>{Key("keydown", kLeftShift), Key("keydown", 263, kShift),
                                State("héllo wörl", 6, 9), Key("keyup", kLeftShift, kShift),
                                Key("keyup", 263)});
  Step("Home", {"key", "Home"}, Pressed(268, {State("héllo wörl", 0)}));
  Step("Shift+End", {"key", "shift+End"},
       std::vector<std::string>{Key("keydown", kLeftShift), Key("keydown", 269, kShift),
                                State("héllo wörl", 10, 0), Key("keyup", kLeftShift, kShift),
                                Key("keyup", 269)});
  Step("End", {"key", "End"}, Pressed(269, {State("héllo wörl", 10)}));
  Step("Control+Backspace deletes the word", {"key", "ctrl+BackSpace"},
       Chord(259, false, {State("héllo ", 6)}));
  Step("Control+A", {"key", "ctrl+a"}, Chord('A', false, {State("héllo ", 0, 6)}));
  Step("Control+X", {"key", "ctrl+x"}, Chord('X', false, {State("", 0)}));
  EXPECT_EQ(x_->Clipboard().value, "héllo ");
  Step("Control+C with nothing selected", {"key", "ctrl+c"}, Chord('C', false, {}));
  EXPECT_EQ(x_->Clipboard().value, "héllo ");
  Step("Control+V pastes it back", {"key", "ctrl+v"}, Chord('V', false, {State("héllo ", 6)}));

  ASSERT_FALSE(x_->SetClipboard("pasted \xE2\x9C\x93 \xF0\x9F\x8E\x89 bad\xFF!"));
  Step("Control+V pastes another program's text, invalid bytes replaced", {"key", "ctrl+v"},
       Chord('V', false, {State("héllo pasted \u2713 \U0001F389 bad\uFFFD!", 23)}));
  Step("Control+A", {"key", "ctrl+a"},
       Chord('A', false, {State("héllo pasted \u2713 \U0001F389 bad\uFFFD!", 0, 23)}));
  Step("typing over the selection sends the removal first", {"type", "\U0001F600"},
       std::vector<std::string>{Key("keydown", kUnknown), State("", 0), State("\U0001F600", 2),
                                Key("keyup", kUnknown)});

  Step("Enter", {"key", "Return"}, Pressed(257, {State("\U0001F600\n", 3), Action("newline")}));
  Step("Control+Enter", {"key", "ctrl+Return"}, Chord(257, false, {Action("done")}));
  Step("keypad Enter", {"key", "KP_Enter"}, Tap(335));
  Step("Escape", {"key", "Escape"}, Pressed(256, {kPopRoute}));
  EXPECT_EQ(app_->Stdout().find("tarnex: unable"), std::string::npos) << app_->Stdout();
}

// Only the text input channel: what a user sees edited, from the Windows build under Wine
// too, whose raw key events carry other modifiers.
TEST_F(TextinputE2eTest, Typing_EditsTheTextAndEnterSendsTheAction) {
  ASSERT_EQ(Call("TextInput.setClient", R"([1,{"inputAction":"TextInputAction.newline"}])"),
            "[null]");
  ASSERT_EQ(
      Call("TextInput.setEditingState", R"({"text":"","selectionBase":-1,"selectionExtent":-1})"),
      "[null]");
  std::vector<std::string> want;
  const struct {
    std::vector<std::string> xdotool;
    std::vector<std::string> sent;
  } steps[] = {
      {{"type", "hi"}, {State("h", 1), State("hi", 2)}},
      {{"key", "BackSpace"}, {State("h", 1)}},
      {{"key", "Return"}, {State("h\n", 2), Action("newline")}},
  };
  for (const auto& step : steps) {
    Xdotool(step.xdotool);
    want.insert(want.end(), step.sent.begin(), step.sent.end());
    WaitUntil([&] { return SentOn("flutter/textinput").size() >= want.size(); }, kE2eTimeout);
    EXPECT_EQ(SentOn("flutter/textinput"), want) << step.xdotool.back();
  }
}

TEST_F(TextinputE2eTest, ClientLifecycle_NothingWithoutClientErrorsAnsweredAndTheTextKept) {
  Step("typing without a client", {"type", "ab"}, Tap('A') + Tap('B'));
  EXPECT_EQ(
      Call("TextInput.setEditingState", R"({"text":"xy","selectionBase":2,"selectionExtent":2})"),
      R"(["error","cannot set editing state when no client is selected",null])");
  EXPECT_EQ(
      Call("TextInput.setClient", "[]"),
      R"(["error","failed to decode json arguments for handleSetClient: the client id is missing",null])");
  Step("Escape without a client", {"key", "Escape"}, Pressed(256, {kPopRoute}));

  ASSERT_EQ(Call("TextInput.setClient", "[1]"), "[null]");
  ASSERT_EQ(
      Call("TextInput.setEditingState", R"({"text":"xy","selectionBase":2,"selectionExtent":2})"),
      "[null]");
  // Nothing owns the clipboard yet.
  Step("Control+V with an empty clipboard", {"key", "ctrl+v"}, Chord('V', false, {}));
  EXPECT_NE(app_->Stdout().find("tarnex: unable to get the clipboard content: X11: Failed to "
                                "convert selection to string\n"),
            std::string::npos)
      << app_->Stdout();
  ASSERT_EQ(Call("TextInput.clearClient", "null"), "[null]");
  Step("typing after clearClient", {"type", "c"}, Tap('C'));
  ASSERT_EQ(Call("TextInput.setClient", "[1]"), "[null]");
  Step("a new client edits the text the last one left", {"type", "z"}, Typed('Z', State("xyz", 3)));
}

}  // namespace
}  // namespace tarnex::testing

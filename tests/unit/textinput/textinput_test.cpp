// The text input plugin over a recording messenger, without a window: its three
// handlers, the key and character dispatch, Escape's route pop, and the exact bytes of
// what it sends. GLFW is never initialised here, so the clipboard cannot be read; the
// clipboard itself is exercised end to end under Xvfb.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/builtin/text_input_plugin.hpp"
#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tests/support/recording_messenger.hpp"

namespace flutter {
namespace {

using namespace tarnex::testing;

constexpr char kChannel[] = "flutter/textinput";

// One outgoing message in short form:
//   state <client id> "<text>" <base>..<extent>   (offsets as sent, in UTF-16 units)
//   action <client id> <action>
//   navigation <method> <args>
std::string Summary(const RecordingMessenger::Sent& sent) {
  // Decodes with the same JSON method codec that the plugin's messages follow.
  auto [call, err] = plugin::JSONMethodCodec().DecodeMethodCall(sent.message);
  if (err) return "undecodable: " + ToString(sent.message);
  // Handled first because navigation arguments are not the pair of client id and value that the
  // code below requires; popRoute carries a bare null.
  if (sent.channel == "flutter/navigation") {
    return "navigation " + call.Method + " " + call.Arguments.Get<RawJSON>()->text;
  }
  // RawJSON keeps the client id as the text that was sent, so 1 and 2.5 appear unchanged.
  std::vector<RawJSON> args;
  if (Error e = plugin::DecodeJSON(call.Arguments, &args); e || args.size() != 2) {
    return "bad arguments: " + ToString(sent.message);
  }
  if (call.Method == "TextInputClient.performAction") {
    std::string action;
    (void)plugin::DecodeJSON(args[1], &action);
    return "action " + args[0].text + " " + action;
  }
  std::string text;
  // A selection field that is absent stays at -1, which none of the expected lines contains, so
  // the omission makes the comparison fail.
  int64_t base = -1, extent = -1;
  (void)plugin::DecodeJSON(
      args[1], {{"text", &text}, {"selectionBase", &base}, {"selectionExtent", &extent}});
  return call.Method + " " + args[0].text + " \"" + text + "\" " + std::to_string(base) + ".." +
         std::to_string(extent);
}

// "TextInputClient.updateEditingState" is long; the tables use "state".
std::string UpdateState(const std::string& rest) {
  return "TextInputClient.updateEditingState " + rest;
}

class TextinputTest : public ::testing::Test {
 protected:
  // Prepares the plugins before each test without a window: the GLFW setup gets null, and the key
  // events are called in directly.
  void SetUp() override {
    (void)navigation.InitPlugin(messenger);
    (void)plugin.InitPlugin(messenger);
    (void)plugin.InitPluginGLFW(nullptr);
    // The order is cut, copy, paste, select all. It is set here because the tests press these GLFW
    // keys and must not depend on another layout.
    plugin.SetKeyboardLayout({GLFW_KEY_X, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_A});
  }

  // Inserts args as it stands, so it has to be JSON text: "null", "[3]" or an object. The message
  // goes through the messenger to the registered handler, as one from the engine would.
  std::shared_ptr<RecordingResponseSender> Call(const std::string& method,
                                                const std::string& args) {
    return messenger.Deliver(kChannel, R"({"method":")" + method + R"(","args":)" + args + "}");
  }

  // A client with |id| editing |text| with the selection |base|..|extent| (UTF-16 units).
  void Client(const std::string& id, const std::string& text, int base, int extent) {
    // The reply [null] is the JSON success envelope with a null result. The client asks for the
    // action "done", yet Enter is expected to send "newline", so the tests also show that this
    // setting does not choose the action.
    EXPECT_EQ(Call("TextInput.setClient", "[" + id + R"(,{"inputAction":"TextInputAction.done"}])")
                  ->Reply(),
              "[null]");
    // An empty client with the caret at 0 skips this call, since a new plugin starts in that
    // state. After an earlier edit in the same test the old text would remain, because setClient
    // does not clear it.
    if (!text.empty() || base != 0 || extent != 0) {
      // The text is placed between quotes without escaping, so it must contain no quote, backslash
      // or control character.
      EXPECT_EQ(Call("TextInput.setEditingState",
                     R"({"text":")" + text + R"(","selectionBase":)" + std::to_string(base) +
                         R"(,"selectionExtent":)" + std::to_string(extent) + "}")
                    ->Reply(),
                "[null]");
    }
    // Moves the mark past what was sent so far, so a test sees just the effects of its own steps.
    Drain();
  }

  // Calls the plugin as GLFW would, with no window and a scancode of 0. A key press never produces
  // a character by itself here; typed text needs Type.
  void Key(int k, int action = GLFW_PRESS, int mods = 0) {
    plugin.GlfwKeyCallback(nullptr, k, 0, action, mods);
  }
  void Type(char32_t c) { plugin.GlfwCharCallback(nullptr, c); }

  // What was sent since the last drain, in short form; forgets it.
  std::vector<std::string> Drain() {
    // The messenger keeps its full history, and seen_ marks how much of it was already returned.
    // With 3 messages recorded and seen_ at 2, just the third is summarised and seen_ becomes 3.
    std::vector<RecordingMessenger::Sent> all = messenger.SentMessages();
    std::vector<std::string> out;
    for (size_t i = seen_; i < all.size(); ++i) out.push_back(Summary(all[i]));
    seen_ = all.size();
    return out;
  }
  // The raw bytes sent since the last drain; forgets them.
  std::vector<std::string> DrainBytes() {
    // Shares seen_ with Drain, so a message fetched by one of the two is gone for the other.
    std::vector<RecordingMessenger::Sent> all = messenger.SentMessages();
    std::vector<std::string> out;
    for (size_t i = seen_; i < all.size(); ++i)
      out.push_back(all[i].channel + " " + ToString(all[i].message));
    seen_ = all.size();
    return out;
  }

  // Members are constructed in this order and destroyed in reverse: navigation and desktop exist
  // before the plugin is built from them and outlive it.
  RecordingMessenger messenger;
  NavigationPlugin navigation;
  Desktop desktop;
  TextInputPlugin plugin{navigation, desktop};

 private:
  // Index of the first message not yet drained.
  size_t seen_ = 0;
};

// The wire format
// ---------------

TEST_F(TextinputTest, Typing_SendsTheWholeStateInFieldOrderWithFloatClientId) {
  // Compares bytes and not decoded values, so the order of the fields, the spacing and the number
  // format are fixed too. The caret starts at 2 in "ab" and stands at 3 after the typed character.
  Client("1", "ab", 2, 2);
  Type(U'c');
  EXPECT_EQ(
      DrainBytes(),
      std::vector<std::string>{
          R"(flutter/textinput {"method":"TextInputClient.updateEditingState","args":[1,{"text":"abc",)"
          R"("selectionBase":3,"selectionExtent":3,"selectionAffinity":"TextAffinity.downstream",)"
          R"("selectionIsDirectional":false,"composingBase":0,"composingExtent":0}]})"});
}

TEST_F(TextinputTest, Enter_SendsLineFeedStateThenNewlineAction) {
  // A fractional id has to come back as it was given. The line feed goes in at offset 1, which
  // gives "a\nb" with the caret at 2, and this state must precede the action so that the receiver
  // has the new text when it acts.
  Client("2.5", "ab", 1, 1);
  Key(GLFW_KEY_ENTER);
  EXPECT_EQ(
      DrainBytes(),
      (std::vector<std::string>{
          R"(flutter/textinput {"method":"TextInputClient.updateEditingState","args":[2.5,{"text":"a\nb",)"
          R"("selectionBase":2,"selectionExtent":2,"selectionAffinity":"TextAffinity.downstream",)"
          R"("selectionIsDirectional":false,"composingBase":0,"composingExtent":0}]})",
          R"(flutter/textinput {"method":"TextInputClient.performAction","args":[2.5,"TextInputAction.newline"]})"}));
}

TEST_F(TextinputTest, Escape_SendsPopRouteWithNullArgumentsOnNavigation) {
  // No client was set, so this also shows that Escape does not depend on one. The arguments member
  // is present and null, not left out.
  Key(GLFW_KEY_ESCAPE);
  EXPECT_EQ(DrainBytes(),
            std::vector<std::string>{R"(flutter/navigation {"method":"popRoute","args":null})"});
}

TEST_F(TextinputTest, Emoji_OffsetsGoOutInUtf16UnitsWhileTheModelCountsCodePoints) {
  Client("1", "", 0, 0);
  // The emoji is one code point but a surrogate pair in UTF-16, so the model counts 1 while the
  // message says 2.
  Type(U'\U0001F600');
  EXPECT_EQ(plugin.Model().SelectionBase(), 1);
  EXPECT_EQ(Drain(), std::vector<std::string>{UpdateState("1 \"\U0001F600\" 2..2")});
  // With the x the sent caret is 2 + 1 = 3. Left steps back over x to 2, and Backspace then
  // removes the emoji, which leaves "x" with the caret at 0.
  Type(U'x');
  Key(GLFW_KEY_LEFT);
  Key(GLFW_KEY_BACKSPACE);  // the whole emoji, not half of it
  EXPECT_EQ(Drain(), (std::vector<std::string>{UpdateState("1 \"\U0001F600x\" 3..3"),
                                               UpdateState("1 \"\U0001F600x\" 2..2"),
                                               UpdateState("1 \"x\" 0..0")}));
}

TEST_F(TextinputTest, LoneSurrogateCodePoint_GoesOutAsReplacementCharacter) {
  Client("1", "", 0, 0);
  // A surrogate on its own is no valid character and cannot be encoded in UTF-8. It is replaced by
  // U+FFFD, which is one UTF-16 unit, so the offset is 1.
  Type(0xD800);
  EXPECT_EQ(Drain(), std::vector<std::string>{UpdateState("1 \"\uFFFD\" 1..1")});
}

// Key dispatch
// ------------

struct KeyCase {
  // Takes the eight values that a row has to give. Client, layout and log keep their defaults
  // unless one of the chained calls below changes them.
  KeyCase(const char* name, std::string text, int base, int extent, int key, int action, int mods,
          std::vector<std::string> want)
      : name(name),
        text(std::move(text)),
        base(base),
        extent(extent),
        key(key),
        action(action),
        mods(mods),
        want(std::move(want)) {}
  // Leaves the plugin without a client, so text and selection of the row are not used.
  KeyCase& NoClient() {
    client = false;
    return *this;
  }
  // Returns the case itself, as its neighbours do, so that a row can be written as one expression
  // in the table.
  KeyCase& WithLayout(KeyboardShortcuts l) {
    layout = l;
    return *this;
  }
  // The whole expected output including the final line break, as the comparison is exact.
  KeyCase& Printing(std::string line) {
    log = std::move(line);
    return *this;
  }

  const char* name;
  std::string text;  // the client's text, ASCII, with the caret or selection below
  // Base may be greater than extent for a selection made backwards, as in the cut case with 4..1.
  // The text is ASCII, so UTF-16 units and code points are the same numbers.
  int base, extent;
  // The modifiers are matched as a whole: Control with Shift is not treated as Control alone.
  // Backspace at the end of "ab cd" thus removes "cd" with Control but just "d" with Control and
  // Shift.
  int key, action, mods;
  // Messages in the order sent. Enter over 1..4 of "ab cd" needs three: the state "ad" at 1 after
  // the removal, the state "a\nd" at 2 after the line feed, then the action. Empty means that
  // nothing may be sent.
  std::vector<std::string> want;
  bool client = true;
  KeyboardShortcuts layout{GLFW_KEY_X, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_A};
  // Empty by default, so a row without Printing also requires that the key prints nothing.
  std::string log;  // standard output
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTest : public TextinputTest, public ::testing::WithParamInterface<KeyCase> {};

// Runs one row: client, layout, key, then the comparison of output and messages. Nothing is set up
// inside the capture, so the text compared comes from the key alone.
TEST_P(KeyTest, SendsExactly) {
  const KeyCase& c = GetParam();
  if (c.client) Client("1", c.text, c.base, c.extent);
  // Replaces the layout from SetUp. Rows with colliding keys rely on it: where copy and cut share
  // X, the copy branch is taken and the selection stays, so nothing is sent.
  plugin.SetKeyboardLayout(c.layout);
  ::testing::internal::CaptureStdout();
  Key(c.key, c.action, c.mods);
  // Also ends the capture, which has to happen before the next case starts one.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.log);
  EXPECT_EQ(Drain(), c.want);
}

constexpr int kPress = GLFW_PRESS, kRepeat = GLFW_REPEAT, kRelease = GLFW_RELEASE;
constexpr int kShift = GLFW_MOD_SHIFT, kCtrl = GLFW_MOD_CONTROL, kAlt = GLFW_MOD_ALT;
// The form in which Summary renders the Escape message, with the null arguments as their JSON
// text.
const std::string kPop = "navigation popRoute null";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Textinput, KeyTest, ::testing::Values(
  // Enter: Control alone is "done"; anything else a line feed and "newline".
  KeyCase{"Enter", "ab cd", 2, 2, GLFW_KEY_ENTER, kPress, 0,
          {UpdateState("1 \"ab\n cd\" 3..3"), "action 1 TextInputAction.newline"}},
  KeyCase{"ShiftEnter", "ab cd", 2, 2, GLFW_KEY_ENTER, kPress, kShift,
          {UpdateState("1 \"ab\n cd\" 3..3"), "action 1 TextInputAction.newline"}},
  KeyCase{"CtrlEnter_DoneAndTextUnchanged", "ab cd", 2, 2, GLFW_KEY_ENTER, kPress, kCtrl,
          {"action 1 TextInputAction.done"}},
  KeyCase{"CtrlShiftEnter_IsNotDone", "ab cd", 2, 2, GLFW_KEY_ENTER, kPress, kCtrl | kShift,
          {UpdateState("1 \"ab\n cd\" 3..3"), "action 1 TextInputAction.newline"}},
  KeyCase{"EnterOverSelection_RemovesItFirst", "ab cd", 1, 4, GLFW_KEY_ENTER, kPress, 0,
          {UpdateState("1 \"ad\" 1..1"), UpdateState("1 \"a\nd\" 2..2"), "action 1 TextInputAction.newline"}},
  KeyCase{"KeypadEnter_Nothing", "ab cd", 2, 2, GLFW_KEY_KP_ENTER, kPress, 0, {}},

  // Deletion.
  KeyCase{"Backspace", "ab cd", 2, 2, GLFW_KEY_BACKSPACE, kPress, 0, {UpdateState("1 \"a cd\" 1..1")}},
  KeyCase{"CtrlBackspace_Word", "ab cd", 5, 5, GLFW_KEY_BACKSPACE, kPress, kCtrl, {UpdateState("1 \"ab \" 3..3")}},
  KeyCase{"CtrlShiftBackspace_OneCodePoint", "ab cd", 5, 5, GLFW_KEY_BACKSPACE, kPress, kCtrl | kShift,
          {UpdateState("1 \"ab c\" 4..4")}},
  KeyCase{"AltBackspace_OneCodePoint", "ab cd", 5, 5, GLFW_KEY_BACKSPACE, kPress, kAlt, {UpdateState("1 \"ab c\" 4..4")}},
  KeyCase{"Backspace_AtStartSendsNothing", "ab cd", 0, 0, GLFW_KEY_BACKSPACE, kPress, 0, {}},
  KeyCase{"BackspaceOverSelection_SendsTwice", "ab cd", 1, 4, GLFW_KEY_BACKSPACE, kPress, 0,
          {UpdateState("1 \"ad\" 1..1"), UpdateState("1 \"ad\" 1..1")}},
  KeyCase{"Delete", "ab cd", 2, 2, GLFW_KEY_DELETE, kPress, 0, {UpdateState("1 \"abcd\" 2..2")}},
  KeyCase{"CtrlDelete_StillOneCodePoint", "ab cd", 0, 0, GLFW_KEY_DELETE, kPress, kCtrl, {UpdateState("1 \"b cd\" 0..0")}},
  KeyCase{"Delete_AtEndSendsNothing", "ab cd", 5, 5, GLFW_KEY_DELETE, kPress, 0, {}},

  // Caret moves with each modifier class.
  KeyCase{"Right", "ab cd", 2, 2, GLFW_KEY_RIGHT, kPress, 0, {UpdateState("1 \"ab cd\" 3..3")}},
  KeyCase{"ShiftRight", "ab cd", 2, 2, GLFW_KEY_RIGHT, kPress, kShift, {UpdateState("1 \"ab cd\" 2..3")}},
  KeyCase{"CtrlRight", "ab cd", 2, 2, GLFW_KEY_RIGHT, kPress, kCtrl, {UpdateState("1 \"ab cd\" 5..5")}},
  KeyCase{"CtrlShiftRight", "ab cd", 2, 2, GLFW_KEY_RIGHT, kPress, kCtrl | kShift, {UpdateState("1 \"ab cd\" 2..5")}},
  KeyCase{"Left", "ab cd", 2, 2, GLFW_KEY_LEFT, kPress, 0, {UpdateState("1 \"ab cd\" 1..1")}},
  KeyCase{"ShiftLeft", "ab cd", 2, 2, GLFW_KEY_LEFT, kPress, kShift, {UpdateState("1 \"ab cd\" 2..1")}},
  KeyCase{"CtrlLeft", "ab cd", 4, 4, GLFW_KEY_LEFT, kPress, kCtrl, {UpdateState("1 \"ab cd\" 3..3")}},
  KeyCase{"CtrlShiftLeft", "ab cd", 4, 4, GLFW_KEY_LEFT, kPress, kCtrl | kShift, {UpdateState("1 \"ab cd\" 4..3")}},
  KeyCase{"AltLeft_NoFlag", "ab cd", 4, 4, GLFW_KEY_LEFT, kPress, kAlt, {UpdateState("1 \"ab cd\" 3..3")}},
  KeyCase{"CtrlAltLeft_NoFlag", "ab cd", 4, 4, GLFW_KEY_LEFT, kPress, kCtrl | kAlt, {UpdateState("1 \"ab cd\" 3..3")}},
  KeyCase{"ShiftSuperLeft_NoFlag", "ab cd", 4, 4, GLFW_KEY_LEFT, kPress, kShift | GLFW_MOD_SUPER,
          {UpdateState("1 \"ab cd\" 3..3")}},
  KeyCase{"Home", "ab cd", 2, 2, GLFW_KEY_HOME, kPress, 0, {UpdateState("1 \"ab cd\" 0..0")}},
  KeyCase{"ShiftHome", "ab cd", 2, 2, GLFW_KEY_HOME, kPress, kShift, {UpdateState("1 \"ab cd\" 0..2")}},
  KeyCase{"End", "ab cd", 2, 2, GLFW_KEY_END, kPress, 0, {UpdateState("1 \"ab cd\" 5..5")}},
  KeyCase{"ShiftEnd", "ab cd", 2, 2, GLFW_KEY_END, kPress, kShift, {UpdateState("1 \"ab cd\" 5..2")}},

  // Repeats act as presses; releases never edit.
  KeyCase{"LeftRepeat", "ab cd", 2, 2, GLFW_KEY_LEFT, kRepeat, 0, {UpdateState("1 \"ab cd\" 1..1")}},
  KeyCase{"BackspaceRepeat", "ab cd", 2, 2, GLFW_KEY_BACKSPACE, kRepeat, 0, {UpdateState("1 \"a cd\" 1..1")}},
  KeyCase{"LeftRelease", "ab cd", 2, 2, GLFW_KEY_LEFT, kRelease, 0, {}},
  KeyCase{"EnterRelease", "ab cd", 2, 2, GLFW_KEY_ENTER, kRelease, 0, {}},

  // Shortcuts need Control alone; copy and cut need a selection.
  KeyCase{"CtrlA", "ab cd", 2, 2, GLFW_KEY_A, kPress, kCtrl, {UpdateState("1 \"ab cd\" 0..5")}},
  KeyCase{"CtrlARepeat", "ab cd", 2, 2, GLFW_KEY_A, kRepeat, kCtrl, {UpdateState("1 \"ab cd\" 0..5")}},
  KeyCase{"A_TypingIsTheCharCallbacks", "ab cd", 2, 2, GLFW_KEY_A, kPress, 0, {}},
  KeyCase{"CtrlShiftA_Nothing", "ab cd", 2, 2, GLFW_KEY_A, kPress, kCtrl | kShift, {}},
  KeyCase{"CtrlC_NoSelectionNothing", "ab cd", 2, 2, GLFW_KEY_C, kPress, kCtrl, {}},
  KeyCase{"CtrlC_SendsNothing", "ab cd", 1, 4, GLFW_KEY_C, kPress, kCtrl, {}},
  KeyCase{"CtrlX_RemovesSelectionOnce", "ab cd", 4, 1, GLFW_KEY_X, kPress, kCtrl, {UpdateState("1 \"ad\" 1..1")}},
  KeyCase{"CtrlX_NoSelectionNothing", "ab cd", 2, 2, GLFW_KEY_X, kPress, kCtrl, {}},
  KeyCase{"CtrlShiftX_Nothing", "ab cd", 1, 4, GLFW_KEY_X, kPress, kCtrl | kShift, {}},
  KeyCase{"UnmappedKey_Nothing", "ab cd", 2, 2, GLFW_KEY_F1, kPress, 0, {}},

  // Precedence with a layout whose keys collide: fixed keys first, then select-all,
  // copy, cut, paste, the first equal key deciding even when its condition fails.
  KeyCase{"LayoutOnFixedKey_FixedKeyWins", "ab cd", 5, 5, GLFW_KEY_BACKSPACE, kPress, kCtrl,
          {UpdateState("1 \"ab \" 3..3")}}.WithLayout({GLFW_KEY_X, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_BACKSPACE}),
  KeyCase{"SelectAllBeforeCopy", "ab cd", 1, 2, GLFW_KEY_C, kPress, kCtrl,
          {UpdateState("1 \"ab cd\" 0..5")}}.WithLayout({GLFW_KEY_X, GLFW_KEY_C, GLFW_KEY_V, GLFW_KEY_C}),
  KeyCase{"CopyBeforeCut_SelectionStays", "ab cd", 1, 3, GLFW_KEY_X, kPress, kCtrl,
          {}}.WithLayout({GLFW_KEY_X, GLFW_KEY_X, GLFW_KEY_V, GLFW_KEY_A}),
  KeyCase{"CopyBeforePaste_NoReadWithoutSelection", "ab cd", 1, 1, GLFW_KEY_V, kPress, kCtrl,
          {}}.WithLayout({GLFW_KEY_X, GLFW_KEY_V, GLFW_KEY_V, GLFW_KEY_A}),

  // Escape: press only, with or without a client, and nothing else with it.
  KeyCase{"Escape", "ab cd", 2, 2, GLFW_KEY_ESCAPE, kPress, 0, {kPop}},
  KeyCase{"CtrlEscape", "ab cd", 2, 2, GLFW_KEY_ESCAPE, kPress, kCtrl, {kPop}},
  KeyCase{"EscapeRepeat_Nothing", "ab cd", 2, 2, GLFW_KEY_ESCAPE, kRepeat, 0, {}},
  KeyCase{"EscapeRelease_Nothing", "ab cd", 2, 2, GLFW_KEY_ESCAPE, kRelease, 0, {}},
  KeyCase{"NoClient_Escape", "", 0, 0, GLFW_KEY_ESCAPE, kPress, 0, {kPop}}.NoClient(),
  KeyCase{"NoClient_EscapeRepeat", "", 0, 0, GLFW_KEY_ESCAPE, kRepeat, 0, {}}.NoClient(),

  // Without a client nothing else acts.
  KeyCase{"NoClient_Enter", "", 0, 0, GLFW_KEY_ENTER, kPress, 0, {}}.NoClient(),
  KeyCase{"NoClient_CtrlA", "", 0, 0, GLFW_KEY_A, kPress, kCtrl, {}}.NoClient(),
  KeyCase{"NoClient_CtrlV_NoRead", "", 0, 0, GLFW_KEY_V, kPress, kCtrl, {}}.NoClient(),

  // Without GLFW the clipboard read fails: one line, no edit.
  KeyCase{"CtrlV_UnreadableClipboard", "ab cd", 2, 2, GLFW_KEY_V, kPress, kCtrl, {}}
      .Printing("tarnex: unable to get the clipboard content: The GLFW library is not initialized\n")
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Characters
// ----------

TEST_F(TextinputTest, Char_WithoutClientSendsNothingAndKeepsText) {
  // Clearing the client stops edits but does not touch the model. Neither the character nor
  // Backspace may change "ab", and the word is read from the model because no message would reveal
  // a change.
  Client("1", "ab", 2, 2);
  ASSERT_EQ(Call("TextInput.clearClient", "null")->Reply(), "[null]");
  Type(U'x');
  Key(GLFW_KEY_BACKSPACE);
  EXPECT_EQ(Drain(), std::vector<std::string>{});
  EXPECT_EQ(plugin.Model().Word(), U"ab");
}

// The text belongs to the plugin and not to the client. "ab" with the caret at 1 survives
// clearClient and setClient, so the accented letter lands between a and b, and the state goes out
// under the new id 7 with the caret at 2.
TEST_F(TextinputTest, NewClient_EditsTheTextThePreviousClientLeft) {
  Client("1", "ab", 1, 1);
  ASSERT_EQ(Call("TextInput.clearClient", "null")->Reply(), "[null]");
  ASSERT_EQ(Call("TextInput.setClient", "[7,{}]")->Reply(), "[null]");
  Type(U'\u00E9');
  EXPECT_EQ(Drain(), std::vector<std::string>{UpdateState("7 \"a\u00E9b\" 2..2")});
}

// The character callback inserts what it is given, control characters included: the tab moves the
// caret to 1 and 0x7F moves it to 2. In particular 0x7F is text here and does not delete.
TEST_F(TextinputTest, Char_CodePointIsNotFiltered) {
  Client("1", "", 0, 0);
  Type(U'\t');
  Type(0x7F);
  EXPECT_EQ(Drain(), (std::vector<std::string>{UpdateState("1 \"\t\" 1..1"),
                                               UpdateState("1 \"\t\x7F\" 2..2")}));
}

// Handlers
// --------

TEST_F(TextinputTest, SetClient_AnswersNullAndChangesNeitherTextNorSends) {
  // An array with the id alone is enough; the configuration object may be missing. The id changes
  // from 1 to 3 while text and caret stay, and no state is sent in answer.
  Client("1", "ab", 1, 1);
  EXPECT_EQ(Call("TextInput.setClient", "[3]")->Reply(), "[null]");
  EXPECT_EQ(Drain(), std::vector<std::string>{});
  EXPECT_EQ(plugin.ClientId(), 3);
  EXPECT_EQ(plugin.Model().Word(), U"ab");
  EXPECT_EQ(plugin.Model().SelectionBase(), 1);
}

// Arguments that setClient must refuse. Null counts as an array without an id, and 1e400 is
// well-formed JSON but lies beyond the range of a double.
struct BadClientCase {
  const char* name;
  std::string args;  // JSON text; empty: no "args" member at all
  std::string why;   // the error text after "failed to decode json arguments for handleSetClient: "
};

void PrintTo(const BadClientCase& c, std::ostream* os) { *os << c.name; }

class SetClientErrorTest : public TextinputTest,
                           public ::testing::WithParamInterface<BadClientCase> {};

// Starts from a valid client, so that a refused call can be seen to leave it in place.
TEST_P(SetClientErrorTest, ErrorEnvelopeAndTheClientStays) {
  const BadClientCase& c = GetParam();
  Client("5", "ab", 2, 2);
  ::testing::internal::CaptureStdout();
  // Leaving the member out and sending null are different inputs with different errors, so the
  // first needs a message built by hand.
  auto reply = c.args.empty() ? messenger.Deliver(kChannel, R"({"method":"TextInput.setClient"})")
                              : Call("TextInput.setClient", c.args);
  const std::string log = ::testing::internal::GetCapturedStdout();
  const std::string text = "failed to decode json arguments for handleSetClient: " + c.why;
  // An error envelope has three elements: the code, the message and the details, which are null
  // here.
  EXPECT_EQ(reply->Reply(), R"(["error",")" + text + R"(",null])");
  // The same text goes to the caller and to standard output, where the method and the channel are
  // put in front of it.
  EXPECT_EQ(log,
            "tarnex: handler for method 'TextInput.setClient' on channel 'flutter/textinput' "
            "returned an error: " +
                text + "\n");
  EXPECT_EQ(plugin.ClientId(), 5);
  // Checks the client in use and not just the stored id: the next edit still works on "ab" and
  // goes out under id 5.
  Type(U'c');
  EXPECT_EQ(Drain(), std::vector<std::string>{UpdateState("5 \"abc\" 3..3")});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Textinput, SetClientErrorTest, ::testing::Values(
  BadClientCase{"EmptyArray", "[]", "the client id is missing"},
  BadClientCase{"Null", "null", "the client id is missing"},
  BadClientCase{"StringId", R"(["1"])", "the client id is not a number: cannot decode JSON string into a number"},
  BadClientCase{"NullId", "[null,{}]", "the client id is not a number: cannot decode JSON null into a number"},
  BadClientCase{"BoolId", "[true]", "the client id is not a number: cannot decode JSON boolean into a number"},
  BadClientCase{"IdBeyondDouble", "[1e400,{}]", "the client id is not a number: cannot decode JSON number 1e400 into a number"},
  BadClientCase{"Object", R"({"id":1})", "cannot decode JSON object into an array"},
  BadClientCase{"BareNumber", "1", "cannot decode JSON number into an array"},
  BadClientCase{"NoArguments", "", "The document is empty at offset 0"}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TextinputTest, SetEditingState_WithoutClient_ErrorAndStateUnchanged) {
  Client("1", "ab", 1, 1);
  // clearClient is accepted with an empty array here and with null in other tests, so its
  // arguments do not matter in either form.
  ASSERT_EQ(Call("TextInput.clearClient", "[]")->Reply(), "[null]");
  ::testing::internal::CaptureStdout();
  auto reply =
      Call("TextInput.setEditingState", R"({"text":"xyz","selectionBase":3,"selectionExtent":3})");
  // Captured around the one failing call, so the client setup cannot add to the expected line.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: handler for method 'TextInput.setEditingState' on channel 'flutter/textinput' "
            "returned an "
            "error: cannot set editing state when no client is selected\n");
  EXPECT_EQ(reply->Reply(),
            R"(["error","cannot set editing state when no client is selected",null])");
  // The values sent, "xyz" and 3, differ from the old ones, so a partial change would be noticed.
  EXPECT_EQ(plugin.Model().Word(), U"ab");
  EXPECT_EQ(plugin.Model().SelectionBase(), 1);
  EXPECT_EQ(Drain(), std::vector<std::string>{});
}

// The text in this message is valid and just the selection base is not. It must not be stored
// either: decoding has to succeed as a whole before the state changes. The error names the field
// that failed.
TEST_F(TextinputTest, SetEditingState_WrongType_ErrorAndStateUnchanged) {
  Client("1", "ab", 1, 1);
  ::testing::internal::CaptureStdout();
  auto reply = Call("TextInput.setEditingState",
                    R"({"text":"xyz","selectionBase":1.5,"selectionExtent":3})");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      reply->Reply(),
      R"(["error","failed to decode json arguments for handleSetEditingState: field 'selectionBase': )"
      R"(cannot decode JSON number 1.5 into a 64-bit integer",null])");
  EXPECT_EQ(plugin.Model().Word(), U"ab");
  EXPECT_EQ(plugin.Model().SelectionBase(), 1);
}

struct EditingStateCase {
  const char* name;
  std::string args;
  // UTF-32, so one element is one code point and the positions below can be counted in it
  // directly.
  std::u32string word;
  // Converted from the UTF-16 offsets in args, then clamped. In "a😀b" the emoji takes units 1 and
  // 2, so 3 becomes 2 and 4 becomes 3; 2 lies inside the pair and falls back to 1. For "abc" 99
  // becomes 3, and negative offsets become 0.
  int64_t base, extent;  // code points
};

void PrintTo(const EditingStateCase& c, std::ostream* os) { *os << c.name; }

class SetEditingStateTest : public TextinputTest,
                            public ::testing::WithParamInterface<EditingStateCase> {};

// Begins with an empty client, so the stored text and selection come from this one call. A missing
// text member means empty text, which also pulls a base of 4 back to 0.
TEST_P(SetEditingStateTest, StoresTextAndCodePointSelectionAndSendsNothing) {
  const EditingStateCase& c = GetParam();
  Client("1", "", 0, 0);
  EXPECT_EQ(Call("TextInput.setEditingState", c.args)->Reply(), "[null]");
  EXPECT_EQ(plugin.Model().Word(), c.word);
  EXPECT_EQ(plugin.Model().SelectionBase(), c.base);
  EXPECT_EQ(plugin.Model().SelectionExtent(), c.extent);
  // The state came from the other side and must not be echoed back to it.
  EXPECT_EQ(Drain(), std::vector<std::string>{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Textinput, SetEditingStateTest, ::testing::Values(
  EditingStateCase{"AccentCountsOnce", R"({"text":"h\u00e9llo","selectionBase":5,"selectionExtent":5})",
                   U"h\u00E9llo", 5, 5},
  EditingStateCase{"Utf16OffsetsAfterEmoji", R"({"text":"a\ud83d\ude00b","selectionBase":3,"selectionExtent":4})",
                   U"a\U0001F600b", 2, 3},
  EditingStateCase{"OffsetInsideSurrogatePair", R"({"text":"a\ud83d\ude00b","selectionBase":2,"selectionExtent":2})",
                   U"a\U0001F600b", 1, 1},
  EditingStateCase{"NoSelectionIsMinusOne", R"({"text":"abc","selectionBase":-1,"selectionExtent":-1})",
                   U"abc", 0, 0},
  EditingStateCase{"PastTheEndClamped", R"({"text":"abc","selectionBase":99,"selectionExtent":-7})",
                   U"abc", 3, 0},
  EditingStateCase{"OtherMembersIgnored", R"({"composingBase":1,"text":"ab","selectionExtent":1,"x":[1],)"
                   R"("selectionBase":2,"selectionAffinity":"TextAffinity.upstream"})", U"ab", 2, 1},
  EditingStateCase{"AbsentMembersEmpty", R"({"selectionBase":4})", U"", 0, 0}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(TextinputTest, SetEditingState_ClampedSelectionEditsInsideTheText) {
  // -5 and 100 are clamped to 0 and 3, which selects all of "abc". Backspace over a selection
  // sends the state twice, both times empty; Delete then finds nothing to remove and sends
  // nothing; the x follows at 1. Unclamped offsets would reach outside the text in these edits.
  Client("1", "", 0, 0);
  ASSERT_EQ(Call("TextInput.setEditingState",
                 R"({"text":"abc","selectionBase":-5,"selectionExtent":100})")
                ->Reply(),
            "[null]");
  Key(GLFW_KEY_BACKSPACE);
  Key(GLFW_KEY_DELETE);
  Type(U'x');
  EXPECT_EQ(Drain(),
            (std::vector<std::string>{UpdateState("1 \"\" 0..0"), UpdateState("1 \"\" 0..0"),
                                      UpdateState("1 \"x\" 1..1")}));
}

// An unknown method differs from a failing one: the reply is empty, which Flutter's method
// channels read as not implemented, where a handler's error would give an envelope.
TEST_F(TextinputTest, UnknownMethod_EmptyReplyAndStateUnchanged) {
  Client("1", "ab", 1, 1);
  ::testing::internal::CaptureStdout();
  // TextInput.show, once the example, is now answered quietly (platform_test.cpp).
  auto reply = Call("TextInput.noSuchMethod", "null");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: no method handler registered for method 'TextInput.noSuchMethod' on "
            "channel 'flutter/textinput'\n");
  EXPECT_EQ(reply->Reply(), "");
  EXPECT_EQ(plugin.ClientId(), 1);
  EXPECT_EQ(plugin.Model().Word(), U"ab");
}

// Failures of outgoing calls
// --------------------------

TEST_F(TextinputTest, Escape_RefusedSendPrintsOneLine) {
  // Makes the messenger refuse what is sent from here on. The printed line shows the nesting of
  // the errors, the plugin's context first and the messenger's reason last.
  messenger.SetSendResult(std::nullopt, Error("engine refused"));
  ::testing::internal::CaptureStdout();
  Key(GLFW_KEY_ESCAPE);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: failed to pop route after escape key press: failed to send methodcall: engine "
            "refused\n");
}

// Here the send succeeds but the answer is an error envelope, recognisable by its three elements.
// It has to be reported just as a refused send is.
TEST_F(TextinputTest, Escape_ErrorEnvelopeFromDartPrintsOneLine) {
  messenger.SetSendResult(tarnex::testing::ToBytes(R"(["busy","route locked",null])"));
  ::testing::internal::CaptureStdout();
  Key(GLFW_KEY_ESCAPE);
  const std::string log = ::testing::internal::GetCapturedStdout();
  // Finding the prefix at position 0 means that the line starts with it. The rest is checked
  // loosely, for the message alone.
  EXPECT_EQ(log.rfind("tarnex: failed to pop route after escape key press: ", 0), 0u) << log;
  EXPECT_NE(log.find("route locked"), std::string::npos) << log;
}

// The edit is applied to the model first and is not taken back when sending fails. Control with
// Enter sends an action without an edit, so both kinds of message are covered, and unlike Escape
// neither prints anything.
TEST_F(TextinputTest, Edit_RefusedSendIsSilentAndTheEditStays) {
  Client("1", "ab", 2, 2);
  messenger.SetSendResult(std::nullopt, Error("engine refused"));
  ::testing::internal::CaptureStdout();
  Type(U'c');
  Key(GLFW_KEY_ENTER, GLFW_PRESS, GLFW_MOD_CONTROL);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Read from the model, since the refused messages are no evidence of what it holds.
  EXPECT_EQ(plugin.Model().Word(), U"abc");
}

// The values that InitPlugin set in SetUp. Shortcuts and word moves share Control, and extending a
// selection by words needs exactly Control and Shift, on which the rows with these modifiers in
// the key table rely.
TEST_F(TextinputTest, InitPlugin_ModifierSettings) {
  EXPECT_EQ(plugin.ModifierKey(), GLFW_MOD_CONTROL);
  EXPECT_EQ(plugin.WordTravellerKey(), GLFW_MOD_CONTROL);
  EXPECT_EQ(plugin.WordTravellerKeyShift(), GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
  EXPECT_TRUE(messenger.HasHandler(kChannel));
}

}  // namespace
}  // namespace flutter

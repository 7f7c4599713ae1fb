// The raw key event plugin: the exact message per key, repeats, refused sends, its codec, and
// the X11 key codes of Windows scan codes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarnex/builtin/key_event_plugin.hpp"
#include "tarnex/desktop/windows_scan_code.hpp"
#include "tests/support/recording_messenger.hpp"

namespace flutter {
namespace {

using namespace tarnex::testing;

TEST(KeyEventCodec, EncodesCompactJSONAndDecodesAnythingAsEmpty) {
  KeyEventJSONMessageCodec codec;
  // The expected text has the fields in the order written here, so it also checks that encoding
  // neither sorts nor regroups them.
  const Value event = Record{{{"toolkit", "glfw"}, {"keyCode", 65}, {"keymap", "linux"}}};
  auto [bytes, err] = codec.EncodeMessage(event);
  EXPECT_FALSE(err);
  EXPECT_EQ(ToString(bytes), R"({"toolkit":"glfw","keyCode":65,"keymap":"linux"})");

  // JSON has no way to write NaN, so the encoder must return an error instead of bytes.
  EXPECT_EQ(codec.EncodeMessage(std::numeric_limits<double>::quiet_NaN()).err.Text(),
            "json: unsupported value: NaN");

  // The last of these is valid JSON and still decodes to an empty value. The framework's answer is
  // thus lost in this codec, and KeyEventHandled reads it from the raw bytes instead.
  const Bytes empty, garbage = ToBytes("\xff{not json"), reply = ToBytes(R"({"handled":true})");
  // The cast gives the list a single element type; a bare nullptr beside the Bytes pointers would
  // stop the type from being deduced.
  for (const Bytes* b : {static_cast<const Bytes*>(nullptr), &empty, &garbage, &reply}) {
    auto [value, decode_err] = codec.DecodeMessage(b);
    EXPECT_FALSE(decode_err);
    EXPECT_TRUE(value.IsEmpty());
  }
}

// Only a map with a boolean "handled" that is true says the framework took the key; every
// other answer, an older framework's included, leaves the key to the runner.
TEST(KeyEventHandled, OnlyAMapWithHandledTrue) {
  // A reply pairs bytes with an error. The last case has bytes that say true along with an error,
  // and the error wins. The number 1 and the string "true" check that no other type is converted
  // to a boolean.
  struct {
    const char* name;
    Result<Bytes> reply;
    bool handled;
  } cases[] = {
      {"true", {ToBytes(R"({"handled":true})"), {}}, true},
      {"true, spaced", {ToBytes(R"( { "handled" : true } )"), {}}, true},
      {"false", {ToBytes(R"({"handled":false})"), {}}, false},
      {"empty", {Bytes{}, {}}, false},
      {"null", {ToBytes("null"), {}}, false},
      {"not a map", {ToBytes("[true]"), {}}, false},
      {"a bare true", {ToBytes("true"), {}}, false},
      {"map without handled", {ToBytes(R"({"other":true})"), {}}, false},
      {"handled not a boolean", {ToBytes(R"({"handled":"true"})"), {}}, false},
      {"handled 1", {ToBytes(R"({"handled":1})"), {}}, false},
      {"handled null", {ToBytes(R"({"handled":null})"), {}}, false},
      {"not JSON", {ToBytes("\xff{"), {}}, false},
      {"error envelope", {ToBytes(R"(["error","failed",null])"), {}}, false},
      {"no reply (an error)", {ToBytes(R"({"handled":true})"), Error("failed to send message")},
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyEventHandled(c.reply), c.handled) << c.name;
}

class KeyEventTest : public ::testing::Test {
 protected:
  // The plugin sends through the messenger it gets here, so this comes before any SendKeyEvent.
  // The messenger is declared first and so outlives the plugin.
  void SetUp() override { ASSERT_FALSE(plugin.InitPlugin(messenger)); }

  RecordingMessenger messenger;
  KeyEventPlugin plugin;
};

// GLFW's scan codes for a few keys on this platform: the X11 key code on Linux, the PC
// scan code on Windows. Either way the message carries the X11 key code.
#ifdef _WIN32
constexpr int kScanA = 0x1E, kScanEscape = 0x01, kScanMute = 0x120;
#else
// X11 key codes are the Linux evdev codes plus 8: A is 30 + 8 = 38, Escape 1 + 8 = 9, Mute 113 + 8
// = 121. The expected messages below hold these numbers on both platforms.
constexpr int kScanA = 38, kScanEscape = 9, kScanMute = 121;
#endif

// GLFW's actions are 0 for release, 1 for press and 2 for repeat, so a held key sends nothing more
// and writes a line. Key 65 gives the scalar 97, a small "a", even with modifiers 3 (Shift 1 +
// Control 2). Escape and the unknown key -1 have no character and give 0.
TEST_F(KeyEventTest, SendKeyEvent_SendsPressesAndReleasesAndLogsEverythingElse) {
  struct {
    int key, scancode, action, mods;
    const char* sent;  // null: nothing sent
    const char* line;
  } cases[] = {
      {65, kScanA, 1, 0,
       R"({"toolkit":"glfw","keyCode":65,"type":"keydown","scanCode":38,"modifiers":0,"keymap":"linux","unicodeScalarValues":97})",
       ""},
      {65, kScanA, 0, 0,
       R"({"toolkit":"glfw","keyCode":65,"type":"keyup","scanCode":38,"modifiers":0,"keymap":"linux","unicodeScalarValues":97})",
       ""},
      {-1, kScanMute, 1, 0,
       R"({"toolkit":"glfw","keyCode":-1,"type":"keydown","scanCode":121,"modifiers":0,"keymap":"linux","unicodeScalarValues":0})",
       ""},
      {65, kScanA, 1, 3,
       R"({"toolkit":"glfw","keyCode":65,"type":"keydown","scanCode":38,"modifiers":3,"keymap":"linux","unicodeScalarValues":97})",
       ""},
      {256, kScanEscape, 0, 15,
       R"({"toolkit":"glfw","keyCode":256,"type":"keyup","scanCode":9,"modifiers":15,"keymap":"linux","unicodeScalarValues":0})",
       ""},
      {65, kScanA, 2, 0, nullptr, "tarnex: Unknown key event type: 2\n"},
      {65, kScanA, -7, 0, nullptr, "tarnex: Unknown key event type: -7\n"},
  };
  for (const auto& c : cases) {
    // The messenger keeps the messages of earlier cases, so this case is judged by what it adds to
    // the count.
    const size_t before = messenger.SentMessages().size();
    ::testing::internal::CaptureStdout();
    plugin.SendKeyEvent(nullptr, c.key, c.scancode, c.action, c.mods);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    const auto sent = messenger.SentMessages();
    if (c.sent == nullptr) {
      EXPECT_EQ(sent.size(), before) << c.line;
      continue;
    }
    // Stops the test here if nothing was sent, as back() on an empty list is undefined.
    ASSERT_EQ(sent.size(), before + 1) << c.sent;
    EXPECT_EQ(sent.back().channel, "flutter/keyevent");
    EXPECT_EQ(ToString(sent.back().message), c.sent);
  }
}

TEST_F(KeyEventTest, SendKeyEvent_RefusedSendWritesTheEventInBraceForm) {
  // From here on sends fail with this error and no reply. The printed line puts the channel's own
  // "failed to send outgoing message" in front of it.
  messenger.SetSendResult(std::nullopt, Error("failed to send message"));
  ::testing::internal::CaptureStdout();
  // The braces list the values in the order of the JSON fields, without names: toolkit, key, type,
  // scan code, modifiers, keymap, scalar. The scan code is the converted X11 one here too.
  plugin.SendKeyEvent(nullptr, 65, kScanA, 1, 0);
  plugin.SendKeyEvent(nullptr, -1, kScanEscape, 0, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: Failed to send raw_keyboard event {glfw 65 keydown 38 0 linux 97}: "
            "failed to send outgoing message: failed to send message\n"
            "tarnex: Failed to send raw_keyboard event {glfw -1 keyup 9 2 linux 0}: "
            "failed to send outgoing message: failed to send message\n");
}

TEST(WindowsScanCode, ToX11_GivesTheKeysX11KeyCodeOrZero) {
  // Bit 0x100 marks an extended key. For plain codes the result is the scan code plus 8, so 0x1E
  // (30) gives 38, but extended keys follow no such sum: 0x1C gives 36 and 0x11C gives 104. F13 to
  // F23 count up from 191, so 0x6E gives 191 + 10 = 201. One step further, 0x6F must give 0 and
  // not 202, which belongs to F24 at 0x76. Zero can mean "no key" because X11 key codes start at
  // 8.
  struct {
    int scancode, x11;
    const char* key;
  } cases[] = {
      // Plain codes: the evdev code is the scan code.
      {0x01, 9, "Escape"},
      {0x1E, 38, "A"},
      {0x1C, 36, "Enter"},
      {0x1D, 37, "left Control"},
      {0x38, 64, "left Alt"},
      {0x36, 62, "right Shift"},
      {0x46, 78, "Scroll Lock"},
      {0x53, 91, "keypad ."},
      {0x56, 94, "the key left of Z on ISO keyboards"},
      {0x57, 95, "F11"},
      {0x58, 96, "F12"},
      // Windows swaps the pair.
      {0x45, 127, "Pause"},
      {0x145, 77, "Num Lock"},
      // Extended keys.
      {0x11C, 104, "keypad Enter"},
      {0x11D, 105, "right Control"},
      {0x135, 106, "keypad /"},
      {0x137, 107, "Print Screen"},
      {0x138, 108, "right Alt"},
      {0x147, 110, "Home"},
      {0x148, 111, "Up"},
      {0x149, 112, "Page Up"},
      {0x14B, 113, "Left"},
      {0x14D, 114, "Right"},
      {0x14F, 115, "End"},
      {0x150, 116, "Down"},
      {0x151, 117, "Page Down"},
      {0x152, 118, "Insert"},
      {0x153, 119, "Delete"},
      {0x15B, 133, "left Windows"},
      {0x15C, 134, "right Windows"},
      {0x15D, 135, "Menu"},
      {0x120, 121, "Mute"},
      // F13 to F23 follow each other; F24 does not.
      {0x64, 191, "F13"},
      {0x65, 192, "F14"},
      {0x6E, 201, "F23"},
      {0x76, 202, "F24"},
      // International keys.
      {0x70, 101, "Katakana/Hiragana"},
      {0x73, 97, "Ro"},
      {0x79, 100, "Henkan"},
      {0x7B, 102, "Muhenkan"},
      {0x7D, 132, "Yen"},
      // No key.
      {0x00, 0, "nothing"},
      {0x6F, 0, "between F23 and F24"},
      {0x7F, 0, "unused plain"},
      {0x101, 0, "extended Escape"},
      {0x11E, 0, "extended A"},
      {0x1FF, 0, "the last extended"},
      {-1, 0, "negative"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsScanCodeToX11(c.scancode), c.x11) << c.key;
  }
}

TEST(WindowsScanCode, Converter_LogsEachCodeWithoutX11KeyCodeOnce) {
  // The converter remembers which codes it has reported, so the count of lines depends on using
  // one object for the whole sequence.
  WindowsScanCodeConverter converter;
  ::testing::internal::CaptureStdout();
  // 0x7F comes back after codes that do convert and again after 0x1AB, so remembering just the
  // latest failure would print it twice.
  const int codes[] = {0x7F, 0x1E, 0x15D, 0x7F, 0x1AB, 0x7F, 0x1AB, 0x00};
  std::vector<int> x11;
  for (int code : codes) x11.push_back(converter.ToX11(code));
  // Three lines for six failed conversions, in the order the codes were first met and padded to
  // three hex digits.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: no X11 key code for Windows scan code 0x07F\n"
            "tarnex: no X11 key code for Windows scan code 0x1AB\n"
            "tarnex: no X11 key code for Windows scan code 0x000\n");
  // A repeated code loses its line but not its result: it still converts to 0.
  EXPECT_EQ(x11, (std::vector<int>{0, 38, 135, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace flutter

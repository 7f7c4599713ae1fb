// The raw key event plugin: the exact message per key, repeats, refused sends, and its codec.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnex/builtin/key_event_plugin.hpp"
#include "tests/support/recording_messenger.hpp"

namespace flutter {
namespace {

using tarnex::testing::RecordingMessenger;
using tarnex::testing::ToBytes;
using tarnex::testing::ToString;

TEST(KeyEventCodec, EncodesCompactJSONAndDecodesAnythingAsEmpty) {
  KeyEventJSONMessageCodec codec;
  const Value event = Record{{{"toolkit", "glfw"}, {"keyCode", 65}, {"keymap", "linux"}}};
  auto [bytes, err] = codec.EncodeMessage(event);
  EXPECT_FALSE(err);
  EXPECT_EQ(ToString(bytes), R"({"toolkit":"glfw","keyCode":65,"keymap":"linux"})");

  EXPECT_EQ(codec.EncodeMessage(std::numeric_limits<double>::quiet_NaN()).err.Text(),
            "json: unsupported value: NaN");

  const Bytes empty, garbage = ToBytes("\xff{not json"), reply = ToBytes(R"({"handled":true})");
  for (const Bytes* b : {static_cast<const Bytes*>(nullptr), &empty, &garbage, &reply}) {
    auto [value, decode_err] = codec.DecodeMessage(b);
    EXPECT_FALSE(decode_err);
    EXPECT_TRUE(value.IsEmpty());
  }
}

class KeyEventTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(plugin.InitPlugin(messenger)); }

  RecordingMessenger messenger;
  KeyEventPlugin plugin;
};

TEST_F(KeyEventTest, SendKeyEvent_SendsPressesAndReleasesAndLogsEverythingElse) {
  struct {
    int key, scancode, action, mods;
    const char* sent;  // null: nothing sent
    const char* line;
  } cases[] = {
      {65, 30, 1, 0,
       R"({"toolkit":"glfw","keyCode":65,"type":"keydown","scanCode":30,"modifiers":0,"keymap":"linux"})",
       ""},
      {65, 30, 0, 0,
       R"({"toolkit":"glfw","keyCode":65,"type":"keyup","scanCode":30,"modifiers":0,"keymap":"linux"})",
       ""},
      {-1, 121, 1, 0,
       R"({"toolkit":"glfw","keyCode":-1,"type":"keydown","scanCode":121,"modifiers":0,"keymap":"linux"})",
       ""},
      {65, 38, 1, 3,
       R"({"toolkit":"glfw","keyCode":65,"type":"keydown","scanCode":38,"modifiers":3,"keymap":"linux"})",
       ""},
      {256, 9, 0, 15,
       R"({"toolkit":"glfw","keyCode":256,"type":"keyup","scanCode":9,"modifiers":15,"keymap":"linux"})",
       ""},
      {65, 30, 2, 0, nullptr, "tarnex: Unknown key event type: 2\n"},
      {65, 30, -7, 0, nullptr, "tarnex: Unknown key event type: -7\n"},
  };
  for (const auto& c : cases) {
    const size_t before = messenger.SentMessages().size();
    ::testing::internal::CaptureStdout();
    plugin.SendKeyEvent(nullptr, c.key, c.scancode, c.action, c.mods);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    const auto sent = messenger.SentMessages();
    if (c.sent == nullptr) {
      EXPECT_EQ(sent.size(), before) << c.line;
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1) << c.sent;
    EXPECT_EQ(sent.back().channel, "flutter/keyevent");
    EXPECT_EQ(ToString(sent.back().message), c.sent);
  }
}

TEST_F(KeyEventTest, SendKeyEvent_RefusedSendWritesTheEventInBraceForm) {
  messenger.SetSendResult(std::nullopt, Error("failed to send message"));
  ::testing::internal::CaptureStdout();
  plugin.SendKeyEvent(nullptr, 65, 30, 1, 0);
  plugin.SendKeyEvent(nullptr, -1, 0, 0, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: Failed to send raw_keyboard event {glfw 65 keydown 30 0 linux}: "
            "failed to send outgoing message: failed to send message\n"
            "tarnex: Failed to send raw_keyboard event {glfw -1 keyup 0 2 linux}: "
            "failed to send outgoing message: failed to send message\n");
}

}  // namespace
}  // namespace flutter

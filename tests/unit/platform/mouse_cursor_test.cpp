// The mouse cursor plugin where no window is needed: which shape each of the framework's
// kinds shows, and the answers to calls that never reach the window (malformed, or after
// the teardown). The cursor the X server shows is checked end to end (tests/e2e/pointer).

#include <gtest/gtest.h>

#include "tarnex/builtin/mouse_cursor_plugin.hpp"
#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/standard_method_codec.hpp"
#include "tests/support/recording_messenger.hpp"

namespace flutter {
namespace {

using tarnex::testing::RecordingMessenger;
using tarnex::testing::ToString;

TEST(MouseCursor, CursorShapeOfKind_NearestShapeElseArrow) {
  const std::pair<const char*, CursorShape> cases[] = {
      {"none", CursorShape::Hidden},
      {"basic", CursorShape::Arrow},
      {"text", CursorShape::IBeam},
      {"verticalText", CursorShape::IBeam},
      {"click", CursorShape::Hand},
      {"grabbing", CursorShape::Hand},
      {"precise", CursorShape::Crosshair},
      {"move", CursorShape::Crosshair},
      {"resizeLeftRight", CursorShape::HResize},
      {"resizeColumn", CursorShape::HResize},
      {"resizeUpDown", CursorShape::VResize},
      {"resizeRow", CursorShape::VResize},
      // No near shape: the arrow.
      {"resizeUpLeftDownRight", CursorShape::Arrow},
      {"wait", CursorShape::Arrow},
      {"forbidden", CursorShape::Arrow},
      {"zoomIn", CursorShape::Arrow},
      // Kinds are matched exactly; one this runner does not know is the arrow.
      {"Text", CursorShape::Arrow},
      {"", CursorShape::Arrow},
      {"aKindOfTomorrow", CursorShape::Arrow},
  };
  for (const auto& [kind, shape] : cases) {
    EXPECT_EQ(CursorShapeOfKind(kind), shape) << kind;
  }
}

TEST(MouseCursor, MalformedOrLateCall_ErrorEnvelope_UnknownMethod_EmptyReply) {
  RecordingMessenger messenger;
  MouseCursorPlugin plugin;
  ASSERT_FALSE(plugin.InitPlugin(messenger));
  // No window: none of these calls may reach one.
  ASSERT_FALSE(plugin.InitPluginGLFW(nullptr));
  const plugin::StandardMethodCodec codec;
  plugin.DestroyCursors();

  struct Case {
    const char* name;
    const char* method;
    Value arguments;
    bool error;  // an error envelope; else an empty reply
  };
  const Case cases[] = {
      // Once the cursors are destroyed at teardown (below), a well-formed call too.
      {"after the teardown", "activateSystemCursor", Map{{"device", 0}, {"kind", "text"}}, true},
      {"no arguments", "activateSystemCursor", Value(), true},
      {"a list", "activateSystemCursor", List{Value(0), Value("text")}, true},
      {"no kind", "activateSystemCursor", Map{{"device", Value(0)}}, true},
      {"a kind that is no string", "activateSystemCursor", Map{{"device", 0}, {"kind", 7}}, true},
      {"an unknown method", "activateCustomCursor", Map{{"device", 0}, {"kind", "text"}}, false},
  };
  for (const Case& c : cases) {
    auto [call, encode_err] = codec.EncodeMethodCall({c.method, c.arguments});
    ASSERT_FALSE(encode_err) << c.name;
    ::testing::internal::CaptureStdout();
    auto sender = messenger.Deliver("flutter/mousecursor", ToString(call));
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(sender->Count(), 1u) << c.name;
    const Bytes reply = sender->Replies()[0];
    if (!c.error) {
      EXPECT_TRUE(reply.empty()) << c.name;
      continue;
    }
    auto [result, err] = codec.DecodeEnvelope(reply);
    const auto* flutter_error = err.As<plugin::FlutterError>();
    ASSERT_NE(flutter_error, nullptr) << c.name << ": " << err.Text();
    EXPECT_EQ(flutter_error->Code, "error") << c.name;
    EXPECT_NE(flutter_error->Message.find("activateSystemCursor"), std::string::npos)
        << c.name << ": " << flutter_error->Message;
  }
}

}  // namespace
}  // namespace flutter

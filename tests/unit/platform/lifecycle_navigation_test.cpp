// The lifecycle and navigation plugins: exact bytes out (with focus and minimise in any
// order), refused sends, and what the Dart side gets when it sends to channels the host
// only sends on.

#include <gtest/gtest.h>

#include "tarnex/builtin/key_event_plugin.hpp"
#include "tarnex/builtin/lifecycle_plugin.hpp"
#include "tarnex/builtin/navigation_plugin.hpp"
#include "tests/support/recording_messenger.hpp"

namespace flutter {
namespace {

using tarnex::testing::RecordingMessenger;
using tarnex::testing::ToString;

// Keeps the order of sending, which the lifecycle tests rely on, and drops messages of other
// channels.
std::vector<std::string> SentOn(const RecordingMessenger& messenger, const std::string& channel) {
  std::vector<std::string> out;
  for (const auto& s : messenger.SentMessages()) {
    if (s.channel == channel) out.push_back(ToString(s.message));
  }
  return out;
}

TEST(Lifecycle, IconifyCallback_SendsPausedAndResumedInOrderAndNothingAtStart) {
  RecordingMessenger messenger;
  LifecyclePlugin plugin;
  ASSERT_FALSE(plugin.InitPlugin(messenger));
  // Initialising must not announce a state: the first message waits for a window event.
  EXPECT_TRUE(messenger.SentMessages().empty());

  ::testing::internal::CaptureStdout();
  // True means minimised. The third call checks that paused can be sent again once a resumed has
  // come between.
  plugin.GlfwIconifyCallback(nullptr, true);
  plugin.GlfwIconifyCallback(nullptr, false);
  plugin.GlfwIconifyCallback(nullptr, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The state goes out as bare text, without the quotes a JSON string would have.
  EXPECT_EQ(SentOn(messenger, "flutter/lifecycle"),
            (std::vector<std::string>{"AppLifecycleState.paused", "AppLifecycleState.resumed",
                                      "AppLifecycleState.paused"}));
}

// What is sent depends on two things: whether the window is minimised, which silences focus
// events, and the last state sent, which is not repeated. After FocusOut, Minimise, Restore the
// last state is resumed, so a following FocusIn adds nothing.
TEST(Lifecycle, FocusSendsInactiveAndResumed_NeverTwiceInARow_NotWhileMinimised) {
  enum Input { FocusIn, FocusOut, Minimise, Restore };
  const std::string resumed = "resumed", inactive = "inactive", paused = "paused";
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<std::string> want;  // without the "AppLifecycleState." prefix
  };
  // In the case of a minimised window the focus is lost last, just before Restore, and the restore
  // still sends resumed: focus changes made while minimised are not caught up on.
  const Case cases[] = {
      {"the first focus at start sends nothing", {FocusIn}, {}},
      {"focus out and back", {FocusIn, FocusOut, FocusIn}, {inactive, resumed}},
      {"focus out twice, in twice", {FocusOut, FocusOut, FocusIn, FocusIn}, {inactive, resumed}},
      {"minimised after losing the focus", {FocusOut, Minimise, Restore}, {inactive, paused, resumed}},
      {"focus events of a minimised window send nothing",
       {Minimise, FocusOut, FocusIn, FocusOut, Restore},
       {paused, resumed}},
      {"focus back after a restore that already resumed",
       {FocusOut, Minimise, Restore, FocusIn},
       {inactive, paused, resumed}},
      {"losing the focus after a restore", {Minimise, Restore, FocusOut}, {paused, resumed, inactive}},
      {"minimise twice", {Minimise, Minimise, Restore, Restore}, {paused, resumed}},
  };
  for (const Case& c : cases) {
    // A new plugin for every case, since the minimised state and the last state sent would
    // otherwise leak into the next one.
    RecordingMessenger messenger;
    LifecyclePlugin plugin;
    ASSERT_FALSE(plugin.InitPlugin(messenger));
    for (Input input : c.inputs) {
      if (input == FocusIn || input == FocusOut) {
        plugin.GlfwFocusCallback(nullptr, input == FocusIn);
      } else {
        plugin.GlfwIconifyCallback(nullptr, input == Minimise);
      }
    }
    std::vector<std::string> want;
    for (const std::string& state : c.want) want.push_back("AppLifecycleState." + state);
    EXPECT_EQ(SentOn(messenger, "flutter/lifecycle"), want) << c.name;
  }
}

TEST(Lifecycle, IconifyCallback_RefusedSendWritesALine) {
  RecordingMessenger messenger;
  LifecyclePlugin plugin;
  ASSERT_FALSE(plugin.InitPlugin(messenger));
  messenger.SetSendResult(std::nullopt, Error("failed to send message"));
  ::testing::internal::CaptureStdout();
  // A restore as the very first event does try to send resumed, unlike a first focus, which sends
  // nothing. That is why this single call is enough to reach the refused send.
  plugin.GlfwIconifyCallback(nullptr, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: Failed to send lifecycle event AppLifecycleState.resumed: "
            "failed to send outgoing message: failed to send message\n");
}

TEST(Navigation, PopRoute_SendsTheMethodCallWithNullArgumentsAndNoError) {
  RecordingMessenger messenger;
  NavigationPlugin plugin;
  ASSERT_FALSE(plugin.InitPlugin(messenger));
  // An empty Value is written as "args":null, so the key is present even without arguments. No
  // reply has been set on the messenger, and the call must take that as an empty result and not as
  // an error.
  auto [result, err] = plugin.Channel()->InvokeMethod("popRoute", Value());
  EXPECT_FALSE(err) << err.Text();
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(SentOn(messenger, "flutter/navigation"),
            std::vector<std::string>{R"({"method":"popRoute","args":null})"});
}

// The host only sends on these channels, but the Dart side may still send to them: each
// such message is answered (empty) so that it does not wait forever.
TEST(SendOnlyChannels, MessagesFromTheDartSideGetAnEmptyReply) {
  // The three plugins share one messenger, as they would in one host, so this also checks that
  // their handlers stay apart by channel.
  RecordingMessenger messenger;
  LifecyclePlugin lifecycle;
  NavigationPlugin navigation;
  KeyEventPlugin keyevents;
  ASSERT_FALSE(lifecycle.InitPlugin(messenger));
  ASSERT_FALSE(navigation.InitPlugin(messenger));
  ASSERT_FALSE(keyevents.InitPlugin(messenger));
  // Navigation is a method channel, so a call without a handler writes a line naming the method.
  // The other two take the message silently, and the reply is the same for all three.
  struct {
    const char* channel;
    const char* message;
    const char* line;
  } cases[] = {
      {"flutter/lifecycle", "AppLifecycleState.inactive", ""},
      {"flutter/keyevent", R"({"handled":true})", ""},
      {"flutter/navigation", R"({"method":"pushRoute","args":"/a"})",
       "tarnex: no method handler registered for method 'pushRoute' on channel "
       "'flutter/navigation'\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    Error err;
    // Plays the Dart side: the message goes to the handler the plugin set on that channel, and r
    // records the replies given to it.
    auto r = messenger.Deliver(c.channel, c.message, &err);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.channel;
    EXPECT_FALSE(err) << c.channel;
    // Ends the test before r is dereferenced below if there is no reply object.
    ASSERT_NE(r, nullptr) << c.channel;
    // One reply that holds no bytes, which is different from an empty list: that would mean the
    // sender is still waiting. A second reply would fail here as well.
    EXPECT_EQ(r->Replies(), std::vector<Bytes>{Bytes{}}) << c.channel;
  }
}

}  // namespace
}  // namespace flutter

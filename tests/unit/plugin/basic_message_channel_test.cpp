// Basic message channels over a recording messenger, with the string codec.

#include "tarnex/plugin/basic_message_channel.hpp"

#include <gtest/gtest.h>

#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/string_codec.hpp"
#include "tests/support/recording_messenger.hpp"

namespace flutter::plugin {
namespace {

using namespace tarnex::testing;

// The channel is built on this name and each Deliver below uses it too, so messages reach the
// handler that the fixture's channel registered.
constexpr char kChannel[] = "flutter/lifecycle";

// Members are initialised in declaration order, so the messenger must stay above the channel that
// is built on it; it is also destroyed after it. gtest makes a new fixture for each test, so
// handlers, scripted send results and recorded messages do not carry over.
class BasicMessageChannelTest : public ::testing::Test {
 protected:
  RecordingMessenger messenger;
  std::unique_ptr<BasicMessageChannel> channel =
      NewBasicMessageChannel(messenger, kChannel, std::make_shared<StringCodec>());
};

TEST_F(BasicMessageChannelTest, Send_DeliveredMessageGivesAnEmptyReply) {
  // Building the channel registers a handler with the messenger; no message handler has been set
  // at this point.
  EXPECT_TRUE(messenger.HasHandler(kChannel));
  auto [reply, err] = channel->Send("AppLifecycleState.resumed");
  EXPECT_FALSE(err);
  // No send result was scripted, so there is no reply to decode. That gives an empty Value, which
  // differs from the Value("") that a reply of zero bytes gives in the next test.
  EXPECT_TRUE(reply.IsEmpty());
  const auto sent = messenger.SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, kChannel);
  EXPECT_EQ(ToString(sent[0].message), "AppLifecycleState.resumed");
}

TEST_F(BasicMessageChannelTest, Send_DecodesAReplyWhereTheMessengerGivesOne) {
  messenger.SetSendResult(ToBytes("pong"));
  EXPECT_EQ(channel->Send("ping").value, Value("pong"));
  messenger.SetSendResult(Bytes{});
  EXPECT_EQ(channel->Send("ping").value, Value(""));
  // The byte 0xff cannot occur in UTF-8, so the codec refuses the reply and the channel puts its
  // own prefix before the codec's text.
  messenger.SetSendResult(ToBytes("\xff"));
  EXPECT_EQ(channel->Send("ping").err.Text(),
            "failed to decode incomming reply: error decoding bytes to message, bytes are not "
            "valid UTF-8 encoded");
}

TEST_F(BasicMessageChannelTest, Send_Failures) {
  // The string codec takes no integer, so the call fails before the messenger is reached, which is
  // why nothing is recorded as sent.
  auto [r1, encode_err] = channel->Send(42);
  EXPECT_EQ(encode_err.Text(),
            "failed to encode outgoing message: invalid type provided to message codec: expected "
            "message to be of "
            "type string");
  // The typed codec error can still be found under the channel's prefix.
  EXPECT_NE(encode_err.As<MessageTypeError>(), nullptr);
  EXPECT_TRUE(messenger.SentMessages().empty());

  // "x" encodes without trouble, so this error can only come from the send step.
  messenger.SetSendResult(std::nullopt, Error("failed to send message"));
  EXPECT_EQ(channel->Send("x").err.Text(),
            "failed to send outgoing message: failed to send message");
}

TEST_F(BasicMessageChannelTest, Receive_WithoutHandlerAnswersEmptyAndWritesNothing) {
  ::testing::internal::CaptureStdout();
  Error err;
  // These bytes are not UTF-8. With no handler set the channel answers without decoding them;
  // otherwise a decode error would appear in err.
  auto r = messenger.Deliver(kChannel, "\xff not even text", &err);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(err);
  // The expected list holds one reply of zero bytes. It is not an empty list: the sender does get
  // an answer.
  EXPECT_EQ(r->Replies(), std::vector<Bytes>{Bytes{}});
}

TEST_F(BasicMessageChannelTest, Receive_HandlerReplyIsEncodedAndSent) {
  Value got;
  // The lambda writes to a local by reference, and got is compared right after Deliver, so the
  // handler must have finished when Deliver returns.
  channel->SetMessageHandlerFunc([&](const Value& message) -> Result<Value> {
    got = message;
    return {"ack", {}};
  });
  Error err;
  auto r = messenger.Deliver(kChannel, "hello", &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(got, Value("hello"));
  EXPECT_EQ(r->Reply(), "ack");
}

TEST_F(BasicMessageChannelTest, Receive_FailuresReturnAnErrorAndSendNothing) {
  bool ran = false;
  Value reply;
  Error handler_err;
  // The handler is installed once and captures by reference; the loop below changes the locals,
  // and each delivery reads their current values.
  channel->SetMessageHandlerFunc([&](const Value&) -> Result<Value> {
    ran = true;
    return {reply, handler_err};
  });
  // One case for each stage that can fail, in order: decoding the message, where the handler must
  // not run, then the handler itself, then encoding its reply. The byte 0xc3 opens a two-byte
  // character whose second byte is missing.
  struct {
    std::string message;
    Value reply;
    Error handler_err;
    bool handler_runs;
    std::string error;
  } cases[] = {
      {"\xc3", Value(), Error(), false,
       "failed to decode incomming message: error decoding bytes to message, bytes are not valid "
       "UTF-8 encoded"},
      {"x", Value(), Error("nope"), true, "handler for incoming basic message failed: nope"},
      {"x", 42, Error(), true,
       "failed to encode outgoing reply: invalid type provided to message codec: expected message "
       "to be of type "
       "string"},
  };
  for (const auto& c : cases) {
    // Without this reset the third case would pass on the true left by the second.
    ran = false;
    reply = c.reply;
    handler_err = c.handler_err;
    Error err;
    auto r = messenger.Deliver(kChannel, c.message, &err);
    EXPECT_EQ(err.Text(), c.error);
    EXPECT_EQ(ran, c.handler_runs) << c.error;
    // A failure is reported through err alone. This differs from a channel with no handler, which
    // sends one empty reply.
    EXPECT_EQ(r->Count(), 0u) << c.error;
  }
}

TEST_F(BasicMessageChannelTest, SetMessageHandler_ReplacesAndRemoves) {
  channel->SetMessageHandlerFunc([](const Value&) -> Result<Value> { return {"first", {}}; });
  channel->SetMessageHandlerFunc([](const Value&) -> Result<Value> { return {"second", {}}; });
  EXPECT_EQ(messenger.Deliver(kChannel, "x")->Reply(), "second");
  channel->SetMessageHandlerFunc(nullptr);
  EXPECT_EQ(messenger.Deliver(kChannel, "x")->Replies(), std::vector<Bytes>{Bytes{}});
  // This handler is never called; it is there so that the null passed to SetMessageHandler has
  // something to remove.
  channel->SetMessageHandler(
      BasicMessageHandlerFunc::From([](const Value&) -> Result<Value> { return {}; }));
  channel->SetMessageHandler(nullptr);
  EXPECT_EQ(messenger.Deliver(kChannel, "x")->Replies(), std::vector<Bytes>{Bytes{}});
}

}  // namespace
}  // namespace flutter::plugin

// Method channels over a recording messenger: dispatch, replies, failures and
// InvokeMethod.

#include "tarnex/plugin/method_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tests/support/recording_messenger.hpp"
#include "tests/support/wait.hpp"

namespace flutter::plugin {
namespace {

using namespace tarnex::testing;

// The expected log lines below spell this name out as 'flutter/test', so changing it here means
// changing those strings too.
constexpr char kChannel[] = "flutter/test";

class MethodChannelTest : public ::testing::Test {
 protected:
  // Delivers a call as the Dart side sends it; returns the sender that records the answers.
  std::shared_ptr<RecordingResponseSender> Call(const std::string& method,
                                                const std::string& args = "null",
                                                Error* err = nullptr) {
    // Both strings are pasted in unescaped, so |args| has to be JSON text already: Call("m", "1")
    // delivers {"method":"m","args":1}, while a bare word as |args| would make the message
    // undecodable.
    return messenger.Deliver(kChannel, R"({"method":")" + method + R"(","args":)" + args + "}",
                             err);
  }

  // The one answer to |r|, once it has come (asynchronous handlers answer later).
  static std::string Answer(const std::shared_ptr<RecordingResponseSender>& r) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. For a synchronous handler the count is already 1 and the condition holds at the first
    // look.
    EXPECT_TRUE(WaitUntil([&] { return r->Count() > 0; }));
    return r->Reply();
  }

  // The handler is moved into exactly one of the two registrations, so the same test body can run
  // once per mode.
  void RegisterIn(bool sync, const std::string& method, MethodHandlerFunc::Function f) {
    if (sync) {
      channel->HandleFuncSync(method, std::move(f));
    } else {
      channel->HandleFunc(method, std::move(f));
    }
  }

  // Has to stay above |channel|: members are initialised in declaration order and the channel's
  // initializer uses the messenger. Destruction runs in reverse, so the messenger also outlives
  // the channel.
  RecordingMessenger messenger;
  std::unique_ptr<MethodChannel> channel =
      NewMethodChannel(messenger, kChannel, std::make_shared<JSONMethodCodec>());
};

// Both registration modes, for the behaviours they share.
class EitherMode : public MethodChannelTest, public ::testing::WithParamInterface<bool> {};
// The parameter is the |sync| flag of RegisterIn, and the lambda turns it into the readable test
// suffix Sync or Async.
INSTANTIATE_TEST_SUITE_P(MethodChannel, EitherMode, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Sync" : "Async"; });

TEST_F(MethodChannelTest, NewMethodChannel_RegistersAtOnce) {
  // No method has been registered yet, so it is creating the channel, not the first Handle call,
  // that hooks it into the messenger.
  EXPECT_TRUE(messenger.HasHandler(kChannel));
  EXPECT_EQ(channel->Name(), kChannel);
}

TEST_P(EitherMode, Handler_GetsRawArgumentsAndItsReplyIsTheSuccessEnvelope) {
  RegisterIn(GetParam(), "Clipboard.getData", [](const Value& args) -> Result<Value> {
    return {List{args, "a<b"}, {}};
  });
  EXPECT_EQ(Answer(Call("Clipboard.getData", R"( "text/plain" )")),
            R"([["text/plain","a\u003cb"]])");
}

TEST_P(EitherMode, Handler_EmptyReplyIsNull) {
  // A default Result has an empty value and no error. It is still a success and gives the four
  // characters null inside an envelope, unlike the zero-byte reply for a method without a handler.
  RegisterIn(GetParam(), "m", [](const Value&) -> Result<Value> { return {}; });
  EXPECT_EQ(Answer(Call("m")), "[null]");
}

TEST_F(MethodChannelTest, HandleSync_RunsOnTheDeliveringThreadBeforeDeliveryReturns) {
  // Needs no lock, since the handler is expected to write it on this very thread.
  std::thread::id ran_on;
  channel->HandleFuncSync("m", [&](const Value&) -> Result<Value> {
    ran_on = std::this_thread::get_id();
    return {};
  });
  auto r = Call("m");
  // Read without waiting on purpose: going through Answer would also let a late reply pass.
  EXPECT_EQ(r->Count(), 1u);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(r->Threads(), std::vector{std::this_thread::get_id()});
}

TEST_F(MethodChannelTest, Handle_RunsElsewhereAndDeliveryReturnsAtOnce) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  channel->HandleFunc("m", [&](const Value&) -> Result<Value> {
    // The handler cannot finish until the test sets |release|, which happens only after Call has
    // returned. Were it run on the delivering thread, Call would never return and the test would
    // hang instead of failing.
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return {true, {}};
  });
  Error err;
  auto r = Call("m", "null", &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(r->Count(), 0u);  // the handler is still blocked
  {
    // The flag changes under |mu| so that the handler cannot test it, find it false and then miss
    // the notification before it starts to wait.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(Answer(r), "[true]");
  // Indexing is valid only because Answer has already seen a reply.
  EXPECT_NE(r->Threads()[0], std::this_thread::get_id());
}

TEST_F(MethodChannelTest, HandleDeferred_RunsOnTheDeliveringThreadAndAnswersLaterFromAnyThread) {
  std::thread::id ran_on;
  // Holds the responders after their handler calls have returned. They are pushed in call order,
  // so kept[0] belongs to |success| and kept[1] to |failure|.
  std::vector<MethodResponder> kept;
  channel->HandleDeferred("m", [&](const Value& args, MethodResponder responder) {
    ran_on = std::this_thread::get_id();
    // Arguments come through the JSON codec as unparsed text, hence the comparison with "1" and
    // not with a number. Argument 1 is answered inside the handler; the others are kept.
    if (args.Get<RawJSON>() != nullptr && args.Get<RawJSON>()->text == "1") {
      responder.Send({"now", {}});
      return;
    }
    kept.push_back(std::move(responder));
  });
  EXPECT_EQ(Call("m", "1")->Reply(), R"(["now"])");
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  auto success = Call("m", "2");
  auto failure = Call("m", "3");
  EXPECT_EQ(success->Count() + failure->Count(), 0u);
  ::testing::internal::CaptureStdout();
  // The join makes both replies visible here, so they can be read without waiting.
  std::thread([&] {
    kept[0].Send({List{"later"}, {}});
    // A plain error has no code of its own: the envelope gets the code "error", the error's text
    // as message and null details. The failure is logged even though it arrives long after the
    // handler returned; the success above logs nothing.
    kept[1].Send({{}, Error("no text")});
  }).join();
  EXPECT_EQ(success->Reply(), R"([["later"]])");
  EXPECT_EQ(failure->Reply(), R"(["error","no text",null])");
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "tarnex: handler for method 'm' on channel 'flutter/test' returned an error: no text\n");
}

TEST_F(MethodChannelTest, HandleDeferred_AbortIsAnsweredWithAnErrorEnvelope) {
  // The handler throws without using its responder, so the answer has to come from the channel,
  // with the exception's what() text as the message.
  channel->HandleDeferred("m",
                          [](const Value&, MethodResponder) { throw std::runtime_error("x"); });
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Call("m")->Reply(), R"(["error","x",null])");
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
}

TEST_F(MethodChannelTest, Handle_BlockedCallsRunAtTheSameTime) {
  constexpr int kCalls = 8;
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0;
  channel->HandleFunc("wait", [&](const Value&) -> Result<Value> {
    std::unique_lock lock(mu);
    ++entered;
    // Wakes the calls that entered earlier so they count again. Without it they would sleep on
    // until the timeout, although the last arrival had made the condition true.
    cv.notify_all();
    // Each call waits for all the others: a pool that let one blocked call delay
    // another would never get here.
    const bool all = cv.wait_for(lock, std::chrono::seconds(5), [&] { return entered == kCalls; });
    return {all, {}};
  });
  std::vector<std::shared_ptr<RecordingResponseSender>> senders;
  // The calls are delivered in full before the first answer is awaited. Waiting inside this loop
  // would stall the first handler, which needs the seven calls not yet sent.
  for (int i = 0; i < kCalls; ++i) senders.push_back(Call("wait"));
  for (auto& r : senders) EXPECT_EQ(Answer(r), "[true]");
}

TEST_P(EitherMode, Handler_ErrorGivesOneErrorEnvelopeAndALine) {
  RegisterIn(GetParam(), "m", [](const Value&) -> Result<Value> {
    // Value and error are both set to show that the error wins: "ignored" appears nowhere in the
    // reply. Wrap joins the texts as "outer: inner".
    return {"ignored", Error::Wrap("outer", Error("inner"))};
  });
  ::testing::internal::CaptureStdout();
  auto r = Call("m");
  EXPECT_EQ(Answer(r), R"(["error","outer: inner",null])");
  // The capture is read as soon as the answer is there, so in asynchronous mode this relies on the
  // line being written before the reply is sent.
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "tarnex: handler for method 'm' on channel 'flutter/test' returned an error: outer: inner\n");
}

TEST_F(MethodChannelTest, Handler_ReturnedFlutterErrorIsSentLikeAnyError) {
  channel->HandleFuncSync("m", [](const Value&) -> Result<Value> {
    return {{}, Error::Of(FlutterError{"c", "m", RawJSON{"null"}})};
  });
  ::testing::internal::CaptureStdout();
  // The error's own code "c" does not become the envelope's code; its whole text becomes the
  // message under "error". The details null are printed as decimal byte values, 110 117 108 108.
  // The raw string needs the x delimiter because the text contains )" itself.
  EXPECT_EQ(Call("m")->Reply(), R"x(["error","Error c in Flutter: m ([110 117 108 108])",null])x");
  ::testing::internal::GetCapturedStdout();
}

TEST_P(EitherMode, Handler_AbortIsAnsweredWithAnErrorEnvelopeAndLaterCallsWork) {
  // Unlocked although asynchronous handlers run on other threads: each answer is awaited before
  // the next call goes out, so two runs never overlap.
  int calls = 0;
  RegisterIn(GetParam(), "m", [&calls](const Value&) -> Result<Value> {
    if (++calls == 1) throw std::runtime_error("index out of range");
    // An int carries no message, which is the case that has to fall back to "unknown exception".
    if (calls == 2) throw 42;
    return {"fine", {}};
  });
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto first = Call("m");
  EXPECT_EQ(Answer(first), R"(["error","index out of range",null])");
  auto second = Call("m");
  EXPECT_EQ(Answer(second), R"(["error","unknown exception",null])");
  // Both aborted calls must have been answered by now, or their output could miss the capture.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "tarnex: recovered from panic while handling call for method 'm' on channel 'flutter/test': "
      "index out of range\n"
      "tarnex: recovered from panic while handling call for method 'm' on channel 'flutter/test': "
      "unknown exception\n");
  // Only fragments are checked, as the text of a call stack differs between builds. Standard
  // output above gets one exact line per abort.
  EXPECT_NE(err.find("index out of range"), std::string::npos) << err;
  EXPECT_NE(err.find("call stack"), std::string::npos) << err;
  EXPECT_EQ(Answer(Call("m")), R"(["fine"])");
}

TEST_F(MethodChannelTest, NoHandler_GivesOneEmptyReplyAndALine) {
  ::testing::internal::CaptureStdout();
  Error err;
  auto r = Call("TextInput.show", "null", &err);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: no method handler registered for method 'TextInput.show' on channel "
            "'flutter/test'\n");
  EXPECT_FALSE(err);
  // A list with one empty element, not an empty list: one reply was sent and it has zero bytes.
  EXPECT_EQ(r->Replies(), std::vector<Bytes>{Bytes{}});
}

TEST_F(MethodChannelTest, UndecodableMessage_FailsWithoutReplyForTheMessengerToReport) {
  channel->HandleFuncSync("m", [](const Value&) -> Result<Value> { return {}; });
  // Three ways to fail: text that is not JSON, a method that is not a string, and JSON that is not
  // an object.
  for (const char* message : {"not json", R"({"method":1})", "[]"}) {
    Error err;
    auto r = messenger.Deliver(kChannel, message, &err);
    // rfind from position 0 can match only at the very start, so this is a prefix test that leaves
    // the parser's differing details open.
    EXPECT_EQ(err.Text().rfind(
                  "failed to decode incomming message: failed to decode json method call: ", 0),
              0u)
        << err.Text();
    EXPECT_EQ(r->Count(), 0u);
  }
}

TEST_F(MethodChannelTest, Registration_LastOneWinsWithItsModeAndEmptyRemoves) {
  channel->HandleFuncSync("m", [](const Value&) -> Result<Value> { return {"first", {}}; });
  channel->HandleFunc("m", [](const Value&) -> Result<Value> { return {"second", {}}; });
  auto r = Call("m");
  EXPECT_EQ(Answer(r), R"(["second"])");
  EXPECT_NE(r->Threads()[0], std::this_thread::get_id())
      << "the second registration is asynchronous";

  ::testing::internal::CaptureStdout();
  // An empty function removes the entry. The removals here go through different registration
  // calls, and either mode's entry can be removed.
  channel->HandleFuncSync("m", nullptr);
  EXPECT_EQ(Call("m")->Replies(), std::vector<Bytes>{Bytes{}});
  channel->HandleFunc("m", [](const Value&) -> Result<Value> { return {}; });
  channel->Handle("m", nullptr);
  EXPECT_EQ(Call("m")->Replies(), std::vector<Bytes>{Bytes{}});
  // Removing an unknown method is a silent no-op: the two expected lines come from the two calls
  // to "m".
  channel->HandleSync("never registered", nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: no method handler registered for method 'm' on channel 'flutter/test'\n"
            "tarnex: no method handler registered for method 'm' on channel 'flutter/test'\n");
}

TEST_P(EitherMode, Handler_MayChangeTheTableItRunsFrom) {
  RegisterIn(GetParam(), "once", [this](const Value&) -> Result<Value> {
    // The handler removes its own entry while it is running. Dispatch therefore must not hold a
    // table lock across the call, nor depend on the entry staying in the table until the handler
    // returns.
    channel->HandleFuncSync("once", nullptr);
    channel->HandleFuncSync("next", [](const Value&) -> Result<Value> { return {1, {}}; });
    return {};
  });
  EXPECT_EQ(Answer(Call("once")), "[null]");
  EXPECT_EQ(Answer(Call("next")), "[1]");
}

TEST_F(MethodChannelTest, UnencodableReply_GivesAnEmptyReplyAndALine) {
  channel->HandleFuncSync("m", [](const Value&) -> Result<Value> {
    // NaN has no JSON form, so the handler succeeds but its envelope cannot be written. The caller
    // still gets one reply, of zero bytes, and is not left waiting.
    return {std::numeric_limits<double>::quiet_NaN(), {}};
  });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Call("m")->Replies(), std::vector<Bytes>{Bytes{}});
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "tarnex: failed to encode success envelope for method 'm' on channel 'flutter/test', error: "
      "json: unsupported value: NaN\n");
}

// The JSON codec, except that it cannot write error envelopes.
class NoErrorEnvelopeCodec final : public MethodCodec {
 public:
  Result<Value> DecodeEnvelope(const Bytes& e) const override { return json_.DecodeEnvelope(e); }
  Result<MethodCall> DecodeMethodCall(const Bytes& d) const override {
    return json_.DecodeMethodCall(d);
  }
  Result<Bytes> EncodeErrorEnvelope(const std::string&, const std::string&,
                                    const Value&) const override {
    // Fails whatever the arguments are, while the other methods forward to the real codec, so
    // calls still decode and the failure is confined to answering with an error.
    return {{}, Error("cannot write error envelopes")};
  }
  Result<Bytes> EncodeMethodCall(const MethodCall& c) const override {
    return json_.EncodeMethodCall(c);
  }
  Result<Bytes> EncodeSuccessEnvelope(const Value& r) const override {
    return json_.EncodeSuccessEnvelope(r);
  }

 private:
  JSONMethodCodec json_;
};

TEST_F(MethodChannelTest, UnencodableErrorEnvelope_GivesAnEmptyReplyAfterBothLines) {
  auto other =
      NewMethodChannel(messenger, "flutter/other", std::make_shared<NoErrorEnvelopeCodec>());
  other->HandleFuncSync("m", [](const Value&) -> Result<Value> { return {{}, Error("nope")}; });
  ::testing::internal::CaptureStdout();
  // Sent through the messenger directly because Call is tied to kChannel. The message has no
  // "args" member at all and still reaches the handler.
  auto r = messenger.Deliver("flutter/other", R"({"method":"m"})");
  EXPECT_EQ(r->Replies(), std::vector<Bytes>{Bytes{}});
  // The handler's error is logged before encoding is tried, so it is not lost when the envelope
  // cannot be written.
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "tarnex: handler for method 'm' on channel 'flutter/other' returned an error: nope\n"
      "tarnex: failed to encode error envelope for method 'm' on channel 'flutter/other', error: "
      "cannot write error envelopes\n");
}

TEST_F(MethodChannelTest, NewMethodChannel_SameNameTakesTheChannelOver) {
  auto second = NewMethodChannel(messenger, kChannel, std::make_shared<JSONMethodCodec>());
  // The older channel still accepts registrations, but the messenger now delivers to the newer
  // one, so this handler is not reached.
  channel->HandleFuncSync("m", [](const Value&) -> Result<Value> { return {"old", {}}; });
  second->HandleFuncSync("m", [](const Value&) -> Result<Value> { return {"new", {}}; });
  EXPECT_EQ(Call("m")->Reply(), R"(["new"])");
}

TEST_F(MethodChannelTest, InvokeMethod_SendsTheCallAndADeliveredCallGivesNothing) {
  auto [result, err] = channel->InvokeMethod("popRoute", Value());
  EXPECT_FALSE(err);
  // With no send result set, the messenger reports delivery without a reply, which gives an empty
  // value and no error.
  EXPECT_TRUE(result.IsEmpty());
  const auto sent = messenger.SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, kChannel);
  // An empty value is sent as an explicit null; the "args" member is not left out.
  EXPECT_EQ(ToString(sent[0].message), R"({"method":"popRoute","args":null})");
}

TEST_F(MethodChannelTest, InvokeMethod_DecodesAReplyWhereTheMessengerGivesOne) {
  messenger.SetSendResult(ToBytes("[42]"));
  // A one-element array is a success, and its element is handed back as unparsed JSON text, not as
  // the number 42.
  EXPECT_EQ(channel->InvokeMethod("m", 1).value, Value(RawJSON{"42"}));

  // Three elements make an error envelope: code, message and details. The result is then an error
  // from which the FlutterError can be taken back.
  messenger.SetSendResult(ToBytes(R"(["c","m",null])"));
  Error err = channel->InvokeMethod("m", 1).err;
  ASSERT_NE(err.As<FlutterError>(), nullptr);
  EXPECT_EQ(err.Text(), "Error c in Flutter: m ([110 117 108 108])");

  // A reply that is present but has no bytes is decoded, and fails. It is not treated like the
  // missing reply of the test above.
  messenger.SetSendResult(Bytes{});
  EXPECT_EQ(channel->InvokeMethod("m", 1).err.Text(),
            "failed to decode envelope: The document is empty at offset 0");
}

TEST_F(MethodChannelTest, InvokeMethod_Failures) {
  auto [r1, encode_err] = channel->InvokeMethod("m", std::numeric_limits<double>::infinity());
  EXPECT_EQ(encode_err.Text(), "failed to encode methodcall: json: unsupported value: +Inf");
  // Encoding comes first, so a call that cannot be written never reaches the messenger.
  EXPECT_TRUE(messenger.SentMessages().empty());

  messenger.SetSendResult(std::nullopt, Error("failed to send message"));
  auto [r2, send_err] = channel->InvokeMethod("popRoute", Value());
  EXPECT_EQ(send_err.Text(), "failed to send methodcall: failed to send message");
  EXPECT_TRUE(r2.IsEmpty());
}

}  // namespace
}  // namespace flutter::plugin

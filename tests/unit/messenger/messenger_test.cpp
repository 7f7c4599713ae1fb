// The messenger against the stand-in engine: routing, the reply path through the engine
// task queue, and the rule that every message expecting a reply gets exactly one.

#include "tarnex/shell/messenger.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>

#include "standin/standin.hpp"
#include "tarnex/embedder/engine_library.hpp"
#include "tarnex/plugin/basic_message_channel.hpp"
#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tarnex/plugin/method_channel.hpp"
#include "tarnex/plugin/string_codec.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/windowless_engine.hpp"

namespace flutter {
namespace {

using tarnex::testing::WaitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the characters without a terminator, so an empty text becomes zero bytes.
Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string TextOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs a real messenger against the recording engine. The test's own thread plays the platform
// thread: it runs the engine, delivers messages through Pump and drains the messenger's queue.
// Code that blocks until the main thread acts must therefore run on another thread while this one
// pumps.
class MessengerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    tarnex::testing::SetWindowlessGLCallbacks(*engine);
    // Connected before Run, so that no message can arrive without a route to the messenger.
    engine->PlatfromMessage = [this](embedder::PlatformMessage& m) {
      messenger->HandlePlatformMessage(m);
    };
    ASSERT_EQ(engine->Run(&cell, {"", ""}), embedder::ResultSuccess);
    // Set only after a successful start, because a failed assertion returns early and TearDown
    // must then not shut down an engine that never ran.
    running = true;
  }

  void TearDown() override {
    if (running) engine->Shutdown();
    // Compared after the shutdown, which can itself record a breach, such as a message left
    // unanswered. Tests that provoke breaches list them in the order they occur.
    EXPECT_EQ(standin::Breaches(), expected_breaches);
  }

  void Shutdown() {
    // Cleared first, so that TearDown does not shut the engine down a second time even if the
    // assertion below fails.
    running = false;
    ASSERT_EQ(engine->Shutdown(), embedder::ResultSuccess);
  }

  // One pass of the main loop: the engine delivers its messages, then the replies go out.
  void Pump() {
    embedder::FlutterEngineFlushPendingTasksNow();
    // Drained second, so whatever was queued during the delivery can still go out in the same
    // pass.
    messenger->EngineTasker().ExecuteTasks();
  }

  // Pumps until the Dart message |id| has its answer; returns every answer it got.
  std::vector<standin::ResponseCall> AnswersTo(uint64_t id) {
    // A reply may come from a worker, so one pass is not always enough. The test thread keeps
    // pumping while it waits, which also serves workers that are waiting for the main thread.
    EXPECT_TRUE(WaitUntil([&] {
      Pump();
      return standin::ResponseTo(id).has_value();
    }));
    Pump();  // a second answer would be out by now
    std::vector<standin::ResponseCall> out;
    // Collects every response with this id instead of stopping at the first, so that a double
    // answer shows up in the count.
    for (const auto& r : standin::CallsOf<standin::ResponseCall>()) {
      if (r.id == id) out.push_back(r);
    }
    return out;
  }

  std::string OnlyAnswerTo(uint64_t id) {
    auto answers = AnswersTo(id);
    EXPECT_EQ(answers.size(), 1u);
    // A missing reply and an empty one both return an empty text here; the count checked above
    // tells them apart.
    return answers.empty() ? "" : TextOf(answers[0].data);
  }

  // Delivers a Dart message on "c" to a handler that keeps its sender without answering.
  std::shared_ptr<plugin::ResponseSender> KeptSender(uint64_t* id) {
    // The handler returns success while its sender lives on, so the message stays open after
    // delivery. The caller then holds the last reference: dropping it counts as giving up the
    // reply.
    std::shared_ptr<plugin::ResponseSender> kept;
    messenger->SetChannelHandler("c", [&](const Bytes&, std::shared_ptr<plugin::ResponseSender> r) {
      kept = std::move(r);
      return Error();
    });
    *id = standin::SendFromDart("c", {}, true);
    Pump();
    // The handler captures local variables by reference, so it must be removed before this
    // function returns.
    messenger->SetChannelHandler("c", nullptr);
    EXPECT_FALSE(standin::ResponseTo(*id).has_value());
    return kept;
  }

  // Every reply that reached the engine came on the thread that runs the engine.
  static bool AllRepliesOnThePlatformThread() {
    // Other calls to the engine are ignored, and with no replies recorded the result is true.
    // Tests therefore check separately that the replies exist.
    for (const standin::HostCall& c : standin::Calls()) {
      if (std::holds_alternative<standin::ResponseCall>(c.call) && !c.platform_thread) return false;
    }
    return true;
  }

  // The order of the members matters. The messenger is built from the engine and counts into
  // wakeups, so it is declared after both and destroyed before them.
  std::shared_ptr<embedder::FlutterEngine> engine = embedder::NewFlutterEngine();
  embedder::FlutterEngine* cell = engine.get();
  bool running = false;
  // Atomic because the wake-up callback can run on whichever thread hands work over.
  std::atomic<int> wakeups{0};
  std::unique_ptr<flutter::Messenger> messenger = NewMessenger(*engine, [this] { ++wakeups; });
  std::vector<std::string> expected_breaches;
};

TEST_F(MessengerTest, HandlePlatformMessage_RoutesByChannelOnTheMainThread) {
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> seen;
  // The channel name is captured by value, since the loop variable is gone by the time the handler
  // runs.
  for (std::string channel : {"a", "b"}) {
    messenger->SetChannelHandler(channel, [&, channel](const Bytes& message, auto r) {
      seen.push_back(channel + ":" + TextOf(message));
      EXPECT_EQ(std::this_thread::get_id(), main_thread);
      r->Send(ToBytes("reply " + channel));
      return Error();
    });
  }
  const uint64_t a = standin::SendFromDart("a", ToBytes("1"), true);
  const uint64_t b = standin::SendFromDart("b", ToBytes("2"), true);
  // Waiting for the first answer may already deliver the second message, so the order is checked
  // on what the handlers saw, not on these two calls.
  EXPECT_EQ(OnlyAnswerTo(a), "reply a");
  EXPECT_EQ(OnlyAnswerTo(b), "reply b");
  EXPECT_THAT(seen, ElementsAre("a:1", "b:2"));
  EXPECT_TRUE(AllRepliesOnThePlatformThread());
}

TEST_F(MessengerTest, NoHandler_OneLineAndOneEmptyReply) {
  ::testing::internal::CaptureStdout();
  const uint64_t expects = standin::SendFromDart("nobody", ToBytes("x"), true);
  // This message wants no reply. It is logged like the first, but the engine must not receive a
  // response for it.
  standin::SendFromDart("nobody", ToBytes("y"), false);
  const auto answers = AnswersTo(expects);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: no handler found for channel nobody\n"
            "tarnex: no handler found for channel nobody\n");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].size, 0u);
  // An empty reply is sent with a length of zero and a data pointer that is not null.
  EXPECT_FALSE(answers[0].data_null);
  EXPECT_EQ(standin::CallsOf<standin::ResponseCall>().size(), 1u);
}

TEST_F(MessengerTest, SetChannelHandler_LastWinsAndEmptyRemoves) {
  int first = 0, second = 0;
  messenger->SetChannelHandler("c", [&](const Bytes&, auto) {
    ++first;
    return Error();
  });
  messenger->SetChannelHandler("c", [&](const Bytes&, auto) {
    ++second;
    return Error();
  });
  AnswersTo(standin::SendFromDart("c", {}, true));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  // Removing a name that was never registered must do nothing, in particular to the handler of
  // "c".
  messenger->SetChannelHandler("never registered", nullptr);
  messenger->SetChannelHandler("c", nullptr);
  ::testing::internal::CaptureStdout();
  // After the removal the message takes the path of an unknown channel: one line and an empty
  // reply, which ends the wait.
  AnswersTo(standin::SendFromDart("c", {}, true));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "tarnex: no handler found for channel c\n");
  EXPECT_EQ(second, 1);
}

// The same handler fails twice. Before any answer, the messenger adds the empty reply itself.
// After an answer, it only logs, because a second reply to the same message must not go out.
TEST_F(MessengerTest, HandlerError_LineAndAnEmptyReplyUnlessItAnswered) {
  bool answer_first = false;
  messenger->SetChannelHandler("c", [&](const Bytes&, std::shared_ptr<plugin::ResponseSender> r) {
    if (answer_first) r->Send(ToBytes("answered"));
    return Error::Wrap("boom", Error("cause"));
  });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(OnlyAnswerTo(standin::SendFromDart("c", {}, true)), "");
  answer_first = true;
  EXPECT_EQ(OnlyAnswerTo(standin::SendFromDart("c", {}, true)), "answered");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: handling message on channel c failed: boom: cause\n"
            "tarnex: handling message on channel c failed: boom: cause\n");
}

// The exception's text takes the place of the returned error's text, and the sender of the message
// still gets its one reply.
TEST_F(MessengerTest, HandlerException_IsReportedAsAFailureAndAnsweredEmpty) {
  messenger->SetChannelHandler(
      "c", [](const Bytes&, auto) -> Error { throw std::runtime_error("bad"); });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(OnlyAnswerTo(standin::SendFromDart("c", {}, true)), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: handling message on channel c failed: bad\n");
}

TEST_F(MessengerTest, ResponseSender_OnTheMainThreadTheReplyGoesOutAtOnce) {
  messenger->SetChannelHandler("c", [](const Bytes&, std::shared_ptr<plugin::ResponseSender> r) {
    r->Send(ToBytes("r"));
    return Error();
  });
  const uint64_t id = standin::SendFromDart("c", {}, true);
  // Only the delivery runs, not the messenger's queue, so a reply that had been queued would still
  // be missing at the next check.
  embedder::FlutterEngineFlushPendingTasksNow();
  EXPECT_EQ(standin::ResponseTo(id), ToBytes("r")) << "answered inside the delivery";
  EXPECT_EQ(wakeups.load(), 0) << "nothing was queued for the main loop";
  EXPECT_TRUE(AllRepliesOnThePlatformThread());
}

TEST_F(MessengerTest, ResponseSender_ReplyFromAnotherThreadGoesOutOnTheMainThread) {
  uint64_t id = 0;
  auto kept = KeptSender(&id);
  ASSERT_NE(kept, nullptr);
  // Moving the sender into the thread makes it the last owner. By the join it has sent its reply
  // and is destroyed, without being taken for one dropped unanswered.
  std::thread([r = std::move(kept)] { r->Send(ToBytes("late")); }).join();
  // The worker's reply is only queued so far. The engine must be called on the platform thread, so
  // it goes out when the main loop takes it.
  EXPECT_FALSE(standin::ResponseTo(id).has_value());
  EXPECT_EQ(OnlyAnswerTo(id), "late");
  EXPECT_TRUE(AllRepliesOnThePlatformThread());
}

TEST_F(MessengerTest, ResponseSender_SecondReplyIsDroppedWithALine) {
  messenger->SetChannelHandler("c", [](const Bytes&, std::shared_ptr<plugin::ResponseSender> r) {
    r->Send(ToBytes("first"));
    // The second call must not reach the engine. It is dropped with a line, and OnlyAnswerTo
    // confirms that a single response came through.
    r->Send(ToBytes("second"));
    return Error();
  });
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(OnlyAnswerTo(standin::SendFromDart("c", {}, true)), "first");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: dropping a second reply to a message on channel c\n");
}

TEST_F(MessengerTest, ResponseSender_DroppedUnansweredAnswersEmptyWithALine) {
  uint64_t id = 0;
  auto kept = KeptSender(&id);
  ::testing::internal::CaptureStdout();
  // Releasing the last reference without a Send makes the sender answer for itself, so the Dart
  // side is not left waiting.
  kept.reset();
  EXPECT_EQ(OnlyAnswerTo(id), "");
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "tarnex: no reply was sent for a message on channel c; answering it with an empty reply\n");
}

// With no response handle there is nothing to answer, so neither send reaches the engine, and even
// the second brings no line. The handler's error is still logged, as that does not depend on a
// reply.
TEST_F(MessengerTest, ResponseSender_MessageWithoutHandleDropsRepliesSilently) {
  bool handled = false;
  messenger->SetChannelHandler("c", [&](const Bytes&, std::shared_ptr<plugin::ResponseSender> r) {
    handled = true;
    r->Send(ToBytes("x"));
    r->Send(ToBytes("y"));
    return Error("and an error");
  });
  standin::SendFromDart("c", {}, false);
  ::testing::internal::CaptureStdout();
  Pump();
  // The second pass would bring out a reply that had wrongly been queued.
  Pump();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: handling message on channel c failed: and an error\n");
  EXPECT_TRUE(handled);
  EXPECT_THAT(standin::CallsOf<standin::ResponseCall>(), IsEmpty());
}

TEST_F(MessengerTest, ResponseSender_ZeroLengthReplyIsAZeroLengthResponse) {
  messenger->SetChannelHandler("c", [](const Bytes&, std::shared_ptr<plugin::ResponseSender> r) {
    r->Send({});
    return Error();
  });
  const auto answers = AnswersTo(standin::SendFromDart("c", {}, true));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].size, 0u);
  EXPECT_FALSE(answers[0].data_null);
}

TEST_F(MessengerTest, Send_AsksForNoReply) {
  // Send reports only whether the engine took the message. It asks for no reply, so the optional
  // stays empty even on success.
  auto [reply, err] = messenger->Send("flutter/lifecycle", ToBytes("AppLifecycleState.resumed"));
  EXPECT_FALSE(err);
  EXPECT_FALSE(reply.has_value());
  const auto sent = standin::CallsOf<standin::MessageCall>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, "flutter/lifecycle");
  EXPECT_EQ(TextOf(sent[0].data), "AppLifecycleState.resumed");
  EXPECT_TRUE(sent[0].response_handle_null);
}

TEST_F(MessengerTest, EngineRefusals_SendFailsAndARefusedReplyIsLogged) {
  uint64_t id = 0;
  auto kept = KeptSender(&id);
  ASSERT_NE(kept, nullptr);
  // Queued from another thread, taken by the loop only after the engine has gone.
  std::thread([r = std::move(kept)] { r->Send(ToBytes("too late")); }).join();
  // The order is essential: the reply is already queued when the engine stops, so draining the
  // queue afterwards makes the engine refuse it, and the refusal is logged.
  Shutdown();
  ::testing::internal::CaptureStdout();
  messenger->EngineTasker().ExecuteTasks();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: failed sending response for message on channel c\n");

  auto [reply, err] = messenger->Send("c", ToBytes("x"));
  EXPECT_EQ(err.Text(), "failed to send message");
  EXPECT_FALSE(reply.has_value());
  expected_breaches = {"message 1 unanswered at shutdown",
                       "FlutterEngineSendPlatformMessageResponse after shutdown",
                       "FlutterEngineSendPlatformMessage after shutdown"};
}

// The channels on the real messenger: every way a call can end gets exactly one reply.
TEST_F(MessengerTest, Channels_EveryIncomingMessageIsAnsweredOnce) {
  auto methods = plugin::NewMethodChannel(*messenger, "flutter/platform",
                                          std::make_shared<plugin::JSONMethodCodec>());
  // HandleFunc takes the asynchronous path and HandleFuncSync the synchronous one, so a thrown
  // exception and a returned error are covered one on each.
  methods->HandleFunc("abort",
                      [](const Value&) -> Result<Value> { throw std::runtime_error("boom"); });
  methods->HandleFuncSync("fail", [](const Value&) -> Result<Value> {
    return {{}, Error("nope")};
  });
  auto basic = plugin::NewBasicMessageChannel(*messenger, "flutter/keyevent",
                                              std::make_shared<plugin::StringCodec>());

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The text breaks off at offset 1, where a quoted name should begin. Without a method there is
  // no call to answer with an error envelope, so the reply is empty.
  EXPECT_EQ(OnlyAnswerTo(standin::SendFromDart("flutter/platform", ToBytes("{oops"), true)), "");
  // A failure inside a handler becomes the three-element error envelope of code, message and
  // details.
  EXPECT_EQ(OnlyAnswerTo(
                standin::SendFromDart("flutter/platform", ToBytes(R"({"method":"abort"})"), true)),
            R"(["error","boom",null])");
  EXPECT_EQ(OnlyAnswerTo(
                standin::SendFromDart("flutter/platform", ToBytes(R"({"method":"fail"})"), true)),
            R"(["error","nope",null])");
  // An unknown method is answered with an empty reply, which is how the caller learns that it is
  // not implemented.
  EXPECT_EQ(OnlyAnswerTo(
                standin::SendFromDart("flutter/platform", ToBytes(R"({"method":"none"})"), true)),
            "");
  // A basic channel without a handler also answers empty, but unlike the method channel it adds no
  // line to the output compared below.
  EXPECT_EQ(OnlyAnswerTo(standin::SendFromDart("flutter/keyevent", ToBytes("{}"), true)), "");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout(),
      "tarnex: handling message on channel flutter/platform failed: failed to decode incomming "
      "message: "
      "failed to decode json method call: Missing a name for object member at offset 1\n"
      "tarnex: recovered from panic while handling call for method 'abort' on channel "
      "'flutter/platform': boom\n"
      "tarnex: handler for method 'fail' on channel 'flutter/platform' returned an error: nope\n"
      "tarnex: no method handler registered for method 'none' on channel 'flutter/platform'\n");
  EXPECT_TRUE(AllRepliesOnThePlatformThread());
}

TEST_F(MessengerTest, InvokeMethod_DeliveredCallGivesNoResultAndNoError) {
  auto navigation = plugin::NewMethodChannel(*messenger, "flutter/navigation",
                                             std::make_shared<plugin::JSONMethodCodec>());
  auto [result, err] = navigation->InvokeMethod("popRoute", Value());
  EXPECT_FALSE(err);
  // The call did not ask for a reply, so success means only that the engine took it, and there is
  // no value to return.
  EXPECT_TRUE(result.IsEmpty());
  const auto sent = standin::CallsOf<standin::MessageCall>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(TextOf(sent[0].data), R"({"method":"popRoute","args":null})");
}

// A plugin whose asynchronous handler, on a worker, calls a method on its own channel:
// the call reaches the engine on the platform thread, and the worker gets its result.
TEST_F(MessengerTest, InvokeMethod_FromAnAsynchronousHandlerGoesOutOnThePlatformThread) {
  auto channel = plugin::NewMethodChannel(*messenger, "tarnex/echo",
                                          std::make_shared<plugin::JSONMethodCodec>());
  std::atomic<bool> on_worker{false};
  // Starts as an error, so the check below fails if the handler never reaches its call.
  Error invoke_err = Error("not invoked");
  channel->HandleFunc("ping", [&](const Value&) -> Result<Value> {
    // This blocks the worker until the main thread has passed the message on. OnlyAnswerTo keeps
    // pumping meanwhile, so the two do not wait for each other forever.
    invoke_err = channel->InvokeMethod("pong", List{int64_t{1}}).err;
    return {Value(true), {}};
  });
  const auto main_thread = std::this_thread::get_id();
  channel->HandleFunc("where", [&](const Value&) -> Result<Value> {
    on_worker = std::this_thread::get_id() != main_thread;
    return {};
  });
  OnlyAnswerTo(standin::SendFromDart("tarnex/echo", ToBytes(R"({"method":"where"})"), true));
  EXPECT_TRUE(on_worker) << "the handler runs on a worker";

  EXPECT_EQ(
      OnlyAnswerTo(standin::SendFromDart("tarnex/echo", ToBytes(R"({"method":"ping"})"), true)),
      "[true]");
  // Safe to read here without a lock, because the handler stores it before returning the result
  // whose reply was just received.
  EXPECT_FALSE(invoke_err) << invoke_err.Text();
  // Keeps the whole record and not just the message, since the thread flag belongs to the record.
  std::vector<standin::HostCall> sent;
  for (const standin::HostCall& c : standin::Calls()) {
    if (std::holds_alternative<standin::MessageCall>(c.call)) sent.push_back(c);
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(TextOf(std::get<standin::MessageCall>(sent[0].call).data),
            R"({"method":"pong","args":[1]})");
  EXPECT_TRUE(sent[0].platform_thread) << "the engine takes messages on the platform thread only";
}

TEST_F(MessengerTest, Send_FromAnotherThreadWaitsForTheMainThreadAndReturnsItsResult) {
  std::atomic<bool> returned{false};
  Error err = Error("not sent");
  // Send blocks off the main thread, so it runs on a worker while this thread checks the steps in
  // between.
  std::thread worker([&] {
    err = messenger->Send("c", ToBytes("from a worker")).err;
    returned = true;
  });
  // The wake-up shows that the task is in the queue. Draining earlier could find the queue empty
  // and leave the worker blocked at the join.
  ASSERT_TRUE(WaitUntil([&] { return wakeups > 0; })) << "handing over wakes the main loop";
  EXPECT_FALSE(returned) << "the sender waits until the engine has taken the message";
  EXPECT_THAT(standin::CallsOf<standin::MessageCall>(), IsEmpty());
  messenger->EngineTasker().ExecuteTasks();
  // The error is a plain variable written by the worker, so it is read only after the join.
  worker.join();
  EXPECT_FALSE(err) << err.Text();
  const auto calls = standin::Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_TRUE(calls.back().platform_thread);
  EXPECT_EQ(TextOf(std::get<standin::MessageCall>(calls.back().call).data), "from a worker");
}

// A send whose task throws on the main thread fails with that cause, not as if the loop
// had ended; the loop's queue logs the exception and goes on. The engine's entry point is
// replaced by one that throws, which only our own code in its place can do.
TEST_F(MessengerTest, Send_FromAnotherThreadWhoseTaskThrowsSaysSo) {
  // The table of entry points is shared by the process, so the real entry must be put back before
  // another send is expected to work.
  auto& procs = const_cast<embedder::EngineProcs&>(embedder::Engine());
  const auto real = procs.SendPlatformMessage;
  // Sends "c" from a worker while the main loop drains its queue; the send's error.
  auto send_from_worker = [&] {
    Error err;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
      err = messenger->Send("c", ToBytes("x")).err;
      returned = true;
    });
    // Keeps draining until the worker has returned, because its send completes only when this
    // thread runs the queued task.
    EXPECT_TRUE(WaitUntil([&] {
      messenger->EngineTasker().ExecuteTasks();
      return returned.load();
    }));
    worker.join();
    return err;
  };
  // A lambda without captures converts to the plain function pointer that the table holds.
  procs.SendPlatformMessage = [](FlutterEngine,
                                 const FlutterPlatformMessage*) -> FlutterEngineResult {
    throw std::runtime_error("thrown by the engine call");
  };
  ::testing::internal::CaptureStdout();
  const Error err = send_from_worker();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Restored before the checks, so no failing check can leave the throwing entry in place for
  // later tests.
  procs.SendPlatformMessage = real;
  EXPECT_EQ(err.Text(), "failed to send message: the main thread's task threw");
  EXPECT_NE(out.find("thrown by the engine call"), std::string::npos) << out;
  // The queue goes on: the next send reaches the engine.
  EXPECT_FALSE(send_from_worker());
  // The replaced entry recorded nothing, so the one message counted here is the second send.
  EXPECT_EQ(standin::CallsOf<standin::MessageCall>().size(), 1u);
}

// The loop's end: what was handed over still goes out, every open message gets an
// empty reply before the shutdown, and afterwards nothing reaches the engine.
TEST_F(MessengerTest, Close_AnswersWhatIsOpenAndThenTurnsEverythingAway) {
  uint64_t kept_id = 0;
  auto kept = KeptSender(&kept_id);
  uint64_t worker_id = 0;
  auto held_by_worker = KeptSender(&worker_id);
  messenger->SetChannelHandler("q", [](const Bytes&, std::shared_ptr<plugin::ResponseSender> r) {
    r->Send(ToBytes("queued answer"));
    return Error();
  });
  const uint64_t queued_id = standin::SendFromDart("q", {}, true);
  embedder::FlutterEngineFlushPendingTasksNow();  // answered, not yet handed to the engine
  // Counted from here, because earlier steps may already have woken the loop and only the sender's
  // own wake-up matters.
  const int before = wakeups;
  std::thread early_sender([&] { EXPECT_FALSE(messenger->Send("c", ToBytes("early")).err); });
  // The send must be in the queue before Close begins. Otherwise it would be turned away, and the
  // thread's check for no error would fail.
  ASSERT_TRUE(WaitUntil([&] { return wakeups > before; }));
  // A handler still running on a worker when the loop ends is not waited for.
  std::promise<void> release;
  // This thread stands for a handler that outlasts the application. It owns an open sender but
  // waits for the promise, so it can reply only after the shutdown.
  std::thread still_running([r = std::move(held_by_worker), go = release.get_future()]() mutable {
    go.wait();
    r->Send(ToBytes("too late"));
  });

  // Closing runs the queued send, which lets the early sender return, and answers the open
  // messages with empty replies. It comes before Shutdown, while the engine still accepts calls.
  messenger->Close();
  early_sender.join();
  Shutdown();

  EXPECT_EQ(standin::ResponseTo(queued_id), ToBytes("queued answer"));
  // Compared with empty bytes and not with a missing value: the reply must have been sent, with
  // zero length.
  EXPECT_EQ(standin::ResponseTo(kept_id), Bytes());
  EXPECT_EQ(standin::ResponseTo(worker_id), Bytes());
  // One response for the queued message and one for each of the two kept senders, with no
  // duplicates.
  EXPECT_EQ(standin::CallsOf<standin::ResponseCall>().size(), 3u);
  EXPECT_THAT(standin::CallsOf<standin::ShutdownCall>().at(0).unanswered, IsEmpty());
  EXPECT_THAT(standin::CallsOf<standin::MessageCall>(),
              ElementsAre(::testing::Field(&standin::MessageCall::data, ToBytes("early"))));
  EXPECT_TRUE(AllRepliesOnThePlatformThread());
  // The count is noted so that the end of the test can show that none of the late attempts added a
  // call.
  const size_t calls_at_shutdown = standin::Calls().size();

  ::testing::internal::CaptureStdout();
  release.set_value();
  still_running.join();
  // Close already answered this message, so the late reply is dropped with a line. The worker's
  // late reply gives the other of the two identical lines.
  kept->Send(ToBytes("later still"));
  kept.reset();  // answered by Close: no second line
  auto main_send = messenger->Send("c", ToBytes("x"));
  Result<std::optional<Bytes>> worker_send;
  // A send from another thread after the end must fail at once. If it were queued instead, this
  // join would never return, since nothing drains the queue here.
  std::thread([&] { worker_send = messenger->Send("c", ToBytes("y")); }).join();
  auto channel = plugin::NewMethodChannel(*messenger, "flutter/navigation",
                                          std::make_shared<plugin::JSONMethodCodec>());
  // The method channel puts its own words in front of the messenger's error, so the cause stays
  // readable at the end of the text.
  const Error invoke_err = channel->InvokeMethod("popRoute", Value()).err;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: dropping a reply to a message on channel c: the application has ended\n"
            "tarnex: dropping a reply to a message on channel c: the application has ended\n");
  EXPECT_EQ(main_send.err.Text(), "failed to send message: the application has ended");
  EXPECT_EQ(worker_send.err.Text(), "failed to send message: the application has ended");
  EXPECT_EQ(invoke_err.Text(),
            "failed to send methodcall: failed to send message: the application has ended");
  // Runs whatever the late attempts might have queued, so that the unchanged count also covers
  // delayed calls.
  messenger->EngineTasker().ExecuteTasks();
  EXPECT_EQ(standin::Calls().size(), calls_at_shutdown) << "nothing reaches the engine";
}

// Many calls whose asynchronous handlers block until the test lets them go, in a
// shuffled order: all must be in flight at once, and each answered exactly once, with
// its own reply, by the main thread.
TEST_F(MessengerTest, AsyncCalls_ManyBlockedCallsAreAllAnsweredOnceFromTheMainThread) {
  constexpr int kCalls = 100;
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0;
  // Guarded by the mutex as a whole: a vector of bool packs its elements into shared words, so
  // threads could not safely touch even different elements without it.
  std::vector<bool> released(kCalls, false);

  auto channel = plugin::NewMethodChannel(*messenger, "flutter/platform",
                                          std::make_shared<plugin::JSONMethodCodec>());
  channel->HandleFunc("block", [&](const Value& args) -> Result<Value> {
    int64_t n = -1;
    // The index is used only after a successful decode; the starting value of -1 is never used as
    // one.
    if (Error err = plugin::DecodeJSON(args, &n)) return {{}, err};
    std::unique_lock lock(mu);
    ++entered;
    cv.notify_all();
    // The predicate covers a release that came before the wait began. The time limit turns a lost
    // release into an error reply instead of a hanging test.
    if (!cv.wait_for(lock, std::chrono::seconds(20),
                     [&] { return released[static_cast<size_t>(n)]; })) {
      return {{}, Error("never released")};
    }
    // The result is a list of its own inside the one-element success envelope, so call 7 is
    // answered with "[[7]]".
    return {List{n}, {}};
  });

  std::vector<uint64_t> ids;
  for (int i = 0; i < kCalls; ++i) {
    ids.push_back(standin::SendFromDart(
        "flutter/platform", ToBytes(R"({"method":"block","args":)" + std::to_string(i) + "}"),
        true));
  }
  Pump();
  // Holds only if blocked handlers do not keep others from starting. With a worker limit below 100
  // the count would stop short and the wait would fail.
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return entered == kCalls;
  })) << "every blocked call runs at the same time";

  std::vector<int> order(kCalls);
  std::iota(order.begin(), order.end(), 0);
  // A fixed seed gives the same order on each run, one that differs from the order of the calls.
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  for (int i : order) {
    {
      std::lock_guard lock(mu);
      released[static_cast<size_t>(i)] = true;
    }
    // All the handlers wait on one condition variable, so each must wake and test its own flag;
    // waking a single one could pick the wrong handler.
    cv.notify_all();
    // Pumping between releases lets replies go out while other calls are still blocked.
    Pump();
  }
  for (int i = 0; i < kCalls; ++i) {
    // Each id must receive its own number, so a reply sent to the wrong call fails even when the
    // total is right.
    EXPECT_EQ(OnlyAnswerTo(ids[static_cast<size_t>(i)]), "[[" + std::to_string(i) + "]]");
  }
  EXPECT_EQ(standin::CallsOf<standin::ResponseCall>().size(), static_cast<size_t>(kCalls));
  EXPECT_TRUE(AllRepliesOnThePlatformThread());
}

// Pumps the loop until |done|.
#define PUMP_UNTIL(done) EXPECT_TRUE(WaitUntil([&] { Pump(); return (done); }))

TEST_F(MessengerTest, SendWithReply_TheReplyComesOnceOnTheMainThreadThroughAReleasedHandle) {
  // Only "r" has a prepared reply; "other" is not in the table and is answered with zero bytes.
  standin::SetDartReplies("legacy", 0, false, {{"r", ToBytes("pong")}});
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> got;
  messenger->SendWithReply("r", ToBytes("ping"), [&](Result<Bytes> reply) {
    EXPECT_EQ(std::this_thread::get_id(), main_thread);
    got.push_back(reply.err ? "error " + reply.err.Text() : TextOf(reply.value));
  });
  EXPECT_TRUE(got.empty()) << "the reply comes later, from the loop";
  // From another thread: handed to the main thread, the reply comes there.
  std::thread([&] {
    // Unlike Send, this does not wait for the main thread: the worker is joined before anything is
    // pumped, so a blocking call would hang the test here.
    messenger->SendWithReply("other", ToBytes("x"), [&](Result<Bytes> reply) {
      EXPECT_EQ(std::this_thread::get_id(), main_thread);
      // The angle brackets make an empty reply visible as "<>", distinct from a reply that never
      // came.
      got.push_back(reply.err ? "error " + reply.err.Text() : "<" + TextOf(reply.value) + ">");
    });
  }).join();
  PUMP_UNTIL(got.size() == 2);
  // Further passes give a repeated callback the chance to appear before the list is compared.
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_THAT(got, ElementsAre("pong", "<>"));
  const auto messages = standin::CallsOf<standin::MessageCall>();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_FALSE(messages[0].response_handle_null);
  EXPECT_EQ(messages[0].reply, 1u);
  EXPECT_THAT(standin::CallsOf<standin::ReplyCall>(),
              ElementsAre(standin::ReplyCall{1, "r", ToBytes("pong")},
                          standin::ReplyCall{2, "other", {}}));
  Shutdown();  // every handle was released: no breach
}

TEST_F(MessengerTest, SendWithReply_ARefusedOrEndedSendIsToldOnceWithItsError) {
  standin::SetDartReplies("never", 0, false, {});
  std::vector<std::string> got;
  auto record = [&](Result<Bytes> reply) { got.push_back(reply.err.Text()); };
  messenger->SendWithReply("flutter/keyevent", ToBytes("{}"), record);  // never answered
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_TRUE(got.empty());
  // Close must itself call back every send still waiting for its reply, because no reply can
  // arrive afterwards.
  messenger->Close();
  EXPECT_THAT(got, ElementsAre(plugin::BinaryMessenger::kApplicationEnded));
  messenger->SendWithReply("c", ToBytes("late"), record);  // after Close: at once
  // Nothing was pumped after the send, so the second entry shows that the callback ran inside
  // SendWithReply.
  EXPECT_EQ(got.size(), 2u);
  Shutdown();
}

TEST_F(MessengerTest, InvokeMethodWithResult_SuccessErrorEnvelopeAndNotImplemented) {
  // One element is a success and three are an error with code, message and details. "absent" has
  // no entry, so its empty reply means not implemented, and a lone brace cannot be decoded.
  standin::SetDartReplies("legacy", 0, false,
                          {{"ok", ToBytes(R"([{"a":1}])")},
                           {"fails", ToBytes(R"(["bad","it failed",null])")},
                           {"garbled", ToBytes("{")}});
  // Keyed by channel, so the checks do not depend on the order in which the replies come.
  std::map<std::string, std::string> got;
  for (std::string name : {"ok", "fails", "absent", "garbled"}) {
    // The local channel goes out of scope before its reply is pumped. The callback therefore
    // relies only on the result map and its own copy of the name.
    auto channel = plugin::NewMethodChannel(*messenger, name,
                                            std::make_shared<plugin::JSONMethodCodec>());
    channel->InvokeMethod("m", Value(), [&got, name](Result<Value> result) {
      // The typed errors are tried first; any other failure is recorded by its text, and a success
      // by its value.
      if (const auto* e = result.err.As<plugin::FlutterError>()) {
        got[name] = "FlutterError " + e->Code;
      } else if (result.err.As<plugin::MethodNotImplemented>()) {
        got[name] = "not implemented";
      } else {
        got[name] = result.err ? result.err.Text() : plugin::DefaultText(result.value);
      }
    });
  }
  PUMP_UNTIL(got.size() == 4);
  // The nested object comes back as raw JSON text, so it is compared with a raw value and not with
  // a decoded map.
  EXPECT_EQ(got["ok"], plugin::DefaultText(RawJSON{R"({"a":1})"}));
  EXPECT_EQ(got["fails"], "FlutterError bad");
  EXPECT_EQ(got["absent"], "not implemented");
  EXPECT_THAT(got["garbled"], ::testing::StartsWith("failed to decode reply"));
}

TEST_F(MessengerTest, BasicMessageChannelSendWithReply_DecodesTheReply) {
  standin::SetDartReplies("legacy", 0, false, {{"s", ToBytes("hello back")}});
  auto channel = plugin::NewBasicMessageChannel(*messenger, "s",
                                                std::make_shared<plugin::StringCodec>());
  // The optional separates "no callback yet" from a callback that brought an empty result.
  std::optional<Result<Value>> got;
  channel->Send(Value("hello"), [&](Result<Value> reply) { got = std::move(reply); });
  PUMP_UNTIL(got.has_value());
  ASSERT_FALSE(got->err) << got->err.Text();
  EXPECT_EQ(plugin::DefaultText(got->value), "hello back");
}

}  // namespace
}  // namespace flutter

// The engine binding against the stand-in engine: what the record hands to the engine,
// what comes back, and on which thread.

#include "tarnex/embedder/embedder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "standin/standin.hpp"
#include "tarnex/embedder/embedder_helper.h"
#include "tests/support/wait.hpp"
#include "tests/unit/embedder/header_layout.h"  // the layout checks, compiled as C++

namespace flutter::embedder {
namespace {

using tarnex::testing::WaitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A binding record set up as the application sets it up, with callbacks that count.
// Not movable: the engine holds the address of |cell|.
struct Host {
  // Must come from NewFlutterEngine: Run aborts on a record made any other way, as the death tests
  // below show.
  std::shared_ptr<FlutterEngine> record = NewFlutterEngine();
  // The engine gets the address of this pointer as its user data, and the trampolines go through
  // it to reach the record.
  FlutterEngine* cell = record.get();
  // True only between a successful Run and Shutdown; it tells the destructor whether there is an
  // engine to stop.
  bool running = false;

  // Atomic because the engine's render thread calls the callbacks while the test thread reads the
  // values.
  std::atomic<int> make_current{0}, clear_current{0}, present{0}, resource_current{0};
  std::atomic<int32_t> fbo{0};
  std::atomic<bool> resolver_asked_for_viewport{false};
  std::vector<PlatformMessage> received;  // on the flushing thread only
  std::vector<std::thread::id> received_on;

  Host() {
    record->GLMakeCurrent = [this] { return ++make_current, true; };
    record->GLClearCurrent = [this] { return ++clear_current, true; };
    record->GLPresent = [this] { return ++present, true; };
    record->GLFboCallback = [this] { return fbo.load(); };
    // Counts the call but answers false, unlike its neighbours; the renderer test still expects
    // frames after this.
    record->GLMakeResourceCurrent = [this] { return ++resource_current, false; };
    record->GLProcResolver = [this](const char* name) -> void* {
      if (std::string(name) == "glViewport") resolver_asked_for_viewport = true;
      return nullptr;  // no GL context in unit tests
    };
    record->PlatfromMessage = [this](PlatformMessage& m) {
      received.push_back(m);
      received_on.push_back(std::this_thread::get_id());
    };
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // A refused start leaves running false, so the destructor does not shut down an engine that
  // never ran.
  Result Run(const std::vector<std::string>& vm_args = {"", ""}) {
    const Result r = record->Run(&cell, vm_args);
    running = r == ResultSuccess;
    return r;
  }
  Result Shutdown() {
    // Cleared first, so that a test that shuts down itself does not get a second shutdown from the
    // destructor.
    running = false;
    return record->Shutdown();
  }
  // Runs before the members are destroyed, so the engine has stopped before the counters its
  // callbacks write to go away.
  ~Host() {
    if (running) record->Shutdown();
  }
};

// Each test must end with no breach of the engine's rules on record. A test that provokes one on
// purpose checks it and then calls standin::Reset itself.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override { standin::Reset(); }
  void TearDown() override { EXPECT_THAT(standin::Breaches(), IsEmpty()); }
};

TEST_F(Binding, Run_CommandLineReachesEngine) {
  // The lists the launcher makes from the build strings "", ";" and "a;b".
  const std::vector<std::vector<std::string>> cases = {{}, {"", ""}, {"", "", ""}, {"", "a", "b"}};
  for (const auto& vm_args : cases) {
    SCOPED_TRACE(::testing::PrintToString(vm_args));
    // The previous Host went out of scope at the end of its round and shut its engine down, so the
    // reset clears a stopped engine's calls and CallsOf finds just this run.
    standin::Reset();
    Host host;
    ASSERT_EQ(host.Run(vm_args), ResultSuccess);
    const auto run = standin::CallsOf<standin::RunCall>();
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].argc, static_cast<int>(vm_args.size()));
    // Matters most for the empty list, where argc is 0 and argv must still be a valid pointer.
    EXPECT_FALSE(run[0].argv_null);
    // Optional strings, so that a null entry in argv differs from an empty one: {"", "a", "b"}
    // must arrive as three strings, the first one empty.
    std::vector<std::optional<std::string>> expected(vm_args.begin(), vm_args.end());
    EXPECT_EQ(run[0].argv, expected);
  }
}

TEST_F(Binding, Run_HandsOverVersionOneRecordsAndPaths) {
  struct Case {
    std::string assets, icu;
  };
  // Empty paths must arrive as empty strings, never as null pointers.
  for (const Case& c : {Case{"", ""}, Case{"/opt/app/flutter_assets", "/opt/app/icudtl.dat"}}) {
    SCOPED_TRACE(c.assets);
    standin::Reset();
    Host host;
    host.record->AssetsPath = c.assets;
    host.record->IcuDataPath = c.icu;
    ASSERT_EQ(host.Run(), ResultSuccess);
    EXPECT_NE(host.record->Engine, nullptr);
    const auto calls = standin::Calls();
    // Run by itself makes exactly one engine call; window metrics and messages come only when the
    // host sends them.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].platform_thread);
    const auto& run = std::get<standin::RunCall>(calls[0].call);
    EXPECT_EQ(run.version, 1u);
    // The sizes the records announce of themselves, by which the engine knows which fields it may
    // read. A change to either struct in the header shows up here.
    EXPECT_EQ(run.project_args_size, 192u);
    EXPECT_EQ(run.renderer_type, 0);
    EXPECT_EQ(run.open_gl_size, 80u);
    EXPECT_TRUE(run.renderer_tail_zero);
    EXPECT_EQ(run.assets_path, c.assets);
    EXPECT_EQ(run.icu_data_path, c.icu);
  }
}

TEST_F(Binding, Run_EngineRefusalPassesThrough) {
  struct Case {
    int32_t engine_result;
    bool null_handle;
    Result want;
  };
  // The third case has no named constant: a code the binding does not know is returned as it is,
  // not turned into a general failure. The last one is decided by the binding, since the engine
  // itself answered 0.
  const Case cases[] = {
      {1, false, ResultInvalidLibraryVersion},
      {2, false, ResultInvalidArguments},
      {3, false, 3},
      {0, true, ResultInvalidArguments},  // success without a handle is no success
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.engine_result << " null handle " << c.null_handle);
    standin::Reset();
    standin::SetRunBehaviour(c.engine_result, c.null_handle);
    Host host;
    EXPECT_EQ(host.Run(), c.want);
    // After a refusal the record must hold no handle, or later calls would go to an engine that is
    // not running.
    EXPECT_EQ(host.record->Engine, nullptr);
  }
}

// EXPECT_DEATH matches this as a regular expression against the child's stderr, hence the escaped
// dots and brackets.
constexpr char kWronglyCreated[] =
    "FlutterEngine was wrongly created\\. Use embedder\\.NewFlutterEngine\\(\\)\\.";

TEST(BindingDeathTest, Run_ZeroedRecordWithEmptyRegistryAborts) {
  // The threadsafe style starts the test afresh in a child, where the registry is empty.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the abort does not end the test run.
  EXPECT_DEATH(
      {
        FlutterEngine record;
        FlutterEngine* cell = &record;
        record.Run(&cell, {""});
      },
      kWronglyCreated);
}

TEST(BindingDeathTest, Run_RecordNamingAnotherRecordsIndexAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Keeps the index in use while the copy runs. The index is therefore a valid one, and Run has to
  // see that it belongs to a record at another address.
  auto made = NewFlutterEngine();
  EXPECT_DEATH(
      {
        FlutterEngine copy;
        copy.index = made->index;
        FlutterEngine* cell = &copy;
        copy.Run(&cell, {""});
      },
      kWronglyCreated);
}

TEST_F(Binding, SendPointerEvent_ReachesEngineBitForBit) {
  struct Case {
    PointerEvent in;
    standin::PointerRecord want;
  };
  // In the expected records the device is 0 and the device kind 1 throughout. Buttons come last
  // and are 0 when the event names none; secondary | forward is 2 | 16 = 18. The timestamp becomes
  // unsigned, so -1 arrives as SIZE_MAX.
  const Case cases[] = {
      {{PointerPhaseHover, 1234567, 10.5, 20.25, PointerSignalKindNone, 0, 0},
       {80, 6, 1234567, 10.5, 20.25, 0, 0, 0, 0, 1, 0}},
      {{PointerPhaseDown, 0, 0, 0, PointerSignalKindNone, 0, 0, PointerButtonSecondary},
       {80, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
      {{PointerPhaseMove, INT64_MAX, -1.5, 1e9, PointerSignalKindScroll, -3, 7.25,
        PointerButtonSecondary | PointerButtonForward},
       {80, 3, static_cast<size_t>(INT64_MAX), -1.5, 1e9, 0, 1, -3, 7.25, 1, 18}},
      // A negative timestamp keeps its bits.
      {{PointerPhaseUp, -1, 1, 2, PointerSignalKindNone, 0, 0},
       {80, 1, SIZE_MAX, 1, 2, 0, 0, 0, 0, 1, 0}},
      {{PointerPhaseRemove, 5, 0, 0, PointerSignalKindNone, 0, 0},
       {80, 5, 5, 0, 0, 0, 0, 0, 0, 1, 0}},
  };
  Host host;
  ASSERT_EQ(host.Run(), ResultSuccess);
  for (const Case& c : cases) {
    EXPECT_EQ(host.record->SendPointerEvent(c.in), ResultSuccess);
  }
  const auto sent = standin::CallsOf<standin::PointerCall>();
  // One engine call for each event: the binding neither batches nor drops them, and each call
  // announces a count of 1.
  ASSERT_EQ(sent.size(), std::size(cases));
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i], (standin::PointerCall{1, {cases[i].want}}));
  }
  // None of these stamps is the monotonic clock's now: each is a breach, which here is
  // the point (the fixture expects none).
  EXPECT_EQ(host.Shutdown(), ResultSuccess);
  const std::vector<std::string> breaches = standin::Breaches();
  EXPECT_EQ(breaches.size(), std::size(cases));
  for (const std::string& b : breaches) {
    // Checks only the start of the text, because the rest depends on the timestamp.
    EXPECT_EQ(b.rfind("FlutterEngineSendPointerEvent: timestamp ", 0), 0u) << b;
  }
  // Clears the expected breaches before TearDown looks for them. The host is already shut down at
  // this point, so its destructor makes no further engine call.
  standin::Reset();
}

TEST_F(Binding, SendWindowMetricsEvent_ReachesEngineExactly) {
  const WindowMetricsEvent cases[] = {{800, 600, 1.0}, {1, 1, 0.5}, {3840, 2160, 2.25}};
  Host host;
  ASSERT_EQ(host.Run(), ResultSuccess);
  for (const WindowMetricsEvent& e : cases) {
    EXPECT_EQ(host.record->SendWindowMetricsEvent(e), ResultSuccess);
  }
  const auto sent = standin::Calls();
  // The first recorded call is the run itself, so event i is found at i + 1.
  ASSERT_EQ(sent.size(), 1 + std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(sent[i + 1].platform_thread);
    EXPECT_EQ(std::get<standin::MetricsCall>(sent[i + 1].call),
              (standin::MetricsCall{32, static_cast<size_t>(cases[i].Width),
                                    static_cast<size_t>(cases[i].Height), cases[i].PixelRatio}));
  }
}

TEST_F(Binding, SendPlatformMessage_ReachesEngineExactly) {
  // The binary message starts and ends with a zero byte, so the data has to travel by its length
  // and not as a C string. The empty channel name is passed on like any other.
  const PlatformMessage cases[] = {
      {"flutter/textinput", ToBytes(R"({"method":"TextInputClient.updateEditingState"})"), 0},
      {"flutter/keyevent", {}, 0},  // empty: a valid pointer and size 0
      {"binary", {0x00, 0xff, 0x80, 0x00}, 0},
      {"", ToBytes("x"), 0},
  };
  Host host;
  ASSERT_EQ(host.Run(), ResultSuccess);
  for (const PlatformMessage& m : cases) {
    EXPECT_EQ(host.record->SendPlatformMessage(m), ResultSuccess);
  }
  const auto sent = standin::CallsOf<standin::MessageCall>();
  ASSERT_EQ(sent.size(), std::size(cases));
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(cases[i].Channel);
    // The announced size is compared apart from the bytes, so a wrong length shows up even where
    // the data looks right.
    EXPECT_EQ(sent[i], (standin::MessageCall{40, cases[i].Channel, cases[i].Message, false,
                                             cases[i].Message.size(), true}));
  }
}

TEST_F(Binding, IncomingMessage_DeliveredInsideFlushOnCallingThread) {
  struct Case {
    std::string channel;
    Bytes message;
    bool expects_response;
  };
  const Case cases[] = {
      {"flutter/platform", ToBytes(R"({"method":"Clipboard.getData","args":"text/plain"})"), true},
      {"flutter/lifecycle", ToBytes("AppLifecycleState.resumed"), false},
      {"flutter/navigation", {}, true},
      {"binary", {0x00, 0xfe}, false},
  };
  Host host;
  ASSERT_EQ(host.Run(), ResultSuccess);
  // These only queue a task for the platform thread; the record's callback runs when the test
  // flushes.
  for (const Case& c : cases) standin::SendFromDart(c.channel, c.message, c.expects_response);
  EXPECT_THAT(host.received, IsEmpty());  // nothing before the flush

  // Runs the queued tasks on the calling thread, which is why received needs no lock and the
  // thread ids below must equal this one.
  FlutterEngineFlushPendingTasksNow();

  ASSERT_EQ(host.received.size(), std::size(cases));
  for (size_t i = 0; i < host.received.size(); ++i) {
    const PlatformMessage& m = host.received[i];
    SCOPED_TRACE(m.Channel);
    EXPECT_EQ(m.Channel, cases[i].channel);
    EXPECT_EQ(m.Message, cases[i].message);
    EXPECT_EQ(m.ExpectsResponse(), cases[i].expects_response);
    EXPECT_EQ(host.received_on[i], std::this_thread::get_id());
    // Answers what expects an answer, since a message left open at shutdown is a breach and
    // TearDown would fail. An empty reply is enough.
    if (m.ExpectsResponse()) host.record->SendPlatformMessageResponse(m.ResponseHandle, {});
  }
}

TEST_F(Binding, SendPlatformMessageResponse_ReachesEngineExactly) {
  const Bytes replies[] = {ToBytes(R"([{"text":"hello"}])"), {}, {0x00, 0xff}};
  Host host;
  ASSERT_EQ(host.Run(), ResultSuccess);
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < std::size(replies); ++i) {
    // The ids are kept in sending order, and received has the same order, so index i means the
    // same message in both.
    ids.push_back(standin::SendFromDart("flutter/platform", ToBytes("ask"), true));
  }
  FlutterEngineFlushPendingTasksNow();
  ASSERT_EQ(host.received.size(), std::size(replies));
  for (size_t i = 0; i < std::size(replies); ++i) {
    // The handle is the one that came with message i, so the check against ids[i] below shows that
    // each reply reaches its own question.
    EXPECT_EQ(host.record->SendPlatformMessageResponse(host.received[i].ResponseHandle, replies[i]),
              ResultSuccess);
  }

  const auto answered = standin::CallsOf<standin::ResponseCall>();
  ASSERT_EQ(answered.size(), std::size(replies));
  for (size_t i = 0; i < std::size(replies); ++i) {
    SCOPED_TRACE(i);
    // An empty reply too arrives as a non-null pointer with size 0.
    EXPECT_EQ(answered[i], (standin::ResponseCall{ids[i], replies[i], false, replies[i].size()}));
    EXPECT_EQ(standin::ResponseTo(ids[i]), replies[i]);
  }
}

TEST_F(Binding, RendererCallbacks_ReachRecordOnEngineThread) {
  Host host;
  host.fbo = -1;  // handed over as the same 32 bits
  ASSERT_EQ(host.Run(), ResultSuccess);
  // Frames come before any window metrics are sent, so this waits for the render thread to be at
  // work first.
  ASSERT_TRUE(WaitUntil([] { return standin::FramesPresented() >= 1; }));
  ASSERT_EQ(host.record->SendWindowMetricsEvent({640, 480, 1.0}), ResultSuccess);
  // The render thread takes up the new size at some later frame, so the test polls until the
  // latest frame has it instead of expecting the next one to.
  ASSERT_TRUE(WaitUntil([] {
    const auto frames = standin::Frames();
    return !frames.empty() && frames.back().width == 640 && frames.back().height == 480;
  }));
  ASSERT_EQ(host.Shutdown(), ResultSuccess);  // joins the render thread

  const auto frames = standin::Frames();
  // The last frame's number equals the count of frames, so they are numbered from 1 without gaps.
  // The fbo of -1 comes out as UINT32_MAX, the same 32 bits read as unsigned.
  EXPECT_EQ(frames.back(),
            (standin::Frame{static_cast<int>(frames.size()), 640, 480, UINT32_MAX, false}));
  // Each frame takes the context, presents and gives it up once, so the three counts must equal
  // the number of frames. They can be compared only now that the render thread has ended.
  EXPECT_EQ(host.make_current, standin::FramesPresented());
  EXPECT_EQ(host.present, standin::FramesPresented());
  EXPECT_EQ(host.clear_current, standin::FramesPresented());
  // The resource context is asked for once in the whole run, not for each frame.
  EXPECT_EQ(host.resource_current, 1);
  EXPECT_TRUE(host.resolver_asked_for_viewport);
}

// The engine calls the trampolines from C frames: what a record's field throws stops
// there, is logged, and the engine gets a failure answer.
TEST(Trampolines, WhatAFieldThrowsIsLoggedAndAnsweredAsAFailure) {
  // No engine is started: the test calls the trampolines itself, passing the address of cell just
  // as Run would hand it over.
  auto record = NewFlutterEngine();
  FlutterEngine* cell = record.get();
  record->GLMakeCurrent = []() -> bool { throw std::runtime_error("no context"); };
  // Not derived from std::exception, so there is no text to log and the message falls back to
  // "unknown exception". A handler for std::exception alone would let this one through into the
  // engine's C frames.
  record->GLClearCurrent = []() -> bool { throw 1; };
  record->GLPresent = []() -> bool { throw std::runtime_error("lost"); };
  record->GLFboCallback = []() -> int32_t { throw std::runtime_error("no fbo"); };
  record->GLMakeResourceCurrent = []() -> bool { throw std::runtime_error("no resource"); };
  record->GLProcResolver = [](const char*) -> void* { throw std::runtime_error("no proc"); };
  record->PlatfromMessage = [](PlatformMessage&) { throw std::runtime_error("no route"); };
  // Zeroed apart from its size and channel, so it has no data and no response handle.
  FlutterPlatformMessage message{};
  message.struct_size = sizeof message;
  message.channel = "c";

  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(proxy_make_current(&cell));
  EXPECT_FALSE(proxy_clear_current(&cell));
  EXPECT_FALSE(proxy_present(&cell));
  // An fbo has no value that means failure, so the answer is 0, which in GL is the default
  // framebuffer.
  EXPECT_EQ(proxy_fbo_callback(&cell), 0u);
  EXPECT_FALSE(proxy_make_resource_current(&cell));
  EXPECT_EQ(proxy_gl_proc_resolver(&cell, "glViewport"), nullptr);
  // Returns nothing, so the line in the log is the only sign that the message was not handled.
  proxy_platform_message_callback(&message, &cell);
  // One line for each call, in call order, naming the callback without the "proxy_" of its
  // function.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "tarnex: the engine's callback make_current failed: no context\n"
            "tarnex: the engine's callback clear_current failed: unknown exception\n"
            "tarnex: the engine's callback present failed: lost\n"
            "tarnex: the engine's callback fbo_callback failed: no fbo\n"
            "tarnex: the engine's callback make_resource_current failed: no resource\n"
            "tarnex: the engine's callback gl_proc_resolver failed: no proc\n"
            "tarnex: the engine's callback platform_message_callback failed: no route\n");
}

TEST_F(Binding, Shutdown_ReachesEngineWithUnansweredMessages) {
  Host host;
  ASSERT_EQ(host.Run(), ResultSuccess);
  const uint64_t unanswered = standin::SendFromDart("flutter/platform", ToBytes("x"), true);
  // Delivers the message to the host, which stores it without replying, so it is still open when
  // the shutdown comes.
  FlutterEngineFlushPendingTasksNow();
  EXPECT_EQ(host.Shutdown(), ResultSuccess);
  const auto calls = standin::Calls();
  ASSERT_FALSE(calls.empty());
  // Shutdown has to be the last call the engine sees, and made on the platform thread like the
  // others.
  EXPECT_TRUE(calls.back().platform_thread);
  EXPECT_THAT(std::get<standin::ShutdownCall>(calls.back().call).unanswered,
              ElementsAre(unanswered));
  EXPECT_THAT(standin::Breaches(), ElementsAre("message 1 unanswered at shutdown"));
  standin::Reset();  // the breach was the point; the fixture expects none
}

}  // namespace
}  // namespace flutter::embedder

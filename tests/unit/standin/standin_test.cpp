// The stand-in engine's own checks, driven through its C entry points the way a faulty
// host would drive them, and its scenario and record files.

#include "standin/standin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tarnex/embedder/embedder.h"
#include "tarnex/internal/rapidjson/rapidjson.hpp"
#include "tests/support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using tarnex::testing::WaitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Bytes = std::vector<uint8_t>;
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A copy of one delivered message. Channel and data are copied because the message does not
// outlive the callback; the handle is kept as it came, for a later answer, and is null when no
// answer is expected.
struct Delivered {
  std::string channel;
  Bytes data;
  const FlutterPlatformMessageResponseHandle* handle;
};

// A host written straight against the C interface, valid unless a test spoils it.
struct CHost {
  union {
    FlutterRendererConfig config;
    unsigned char room[256];  // the engine reads past the configuration
  } renderer{};
  // Lets tests write to the configuration by a short name while the engine gets the storage with
  // the spare bytes behind it.
  FlutterRendererConfig& config = renderer.config;
  FlutterProjectArgs args{};
  FlutterEngine engine = nullptr;
  std::string assets;
  // Filled by the message callback, which runs on the thread that flushes or runs a task. The
  // tests read it from that same thread, so there is no lock.
  std::vector<Delivered> received;

  explicit CHost(std::string assets_path = "") : assets(std::move(assets_path)) {
    // Clears the whole union: its initialiser covers the first member and makes no promise about
    // the bytes after it.
    std::memset(&renderer, 0, sizeof renderer);
    config.type = kOpenGL;
    config.open_gl.struct_size = sizeof(FlutterOpenGLRendererConfig);
    // The least the engine asks for. The resolver finds no GL function at all, yet frames are
    // still presented, so the tests need neither a window nor a GL context.
    config.open_gl.make_current = [](void*) { return true; };
    config.open_gl.clear_current = [](void*) { return true; };
    config.open_gl.present = [](void*) { return true; };
    config.open_gl.fbo_callback = [](void*) -> uint32_t { return 0; };
    config.open_gl.gl_proc_resolver = [](void*, const char*) -> void* { return nullptr; };
    args.struct_size = sizeof(FlutterProjectArgs);
    // Points into the assets member, so that string must stay unchanged while the engine may read
    // the path.
    args.assets_path = assets.c_str();
    args.icu_data_path = "";
    // A callback without captures, as the C interface needs a plain function pointer; the host
    // comes back as the user data that Run passes.
    args.platform_message_callback = [](const FlutterPlatformMessage* m, void* self) {
      static_cast<CHost*>(self)->received.push_back(
          {m->channel, Bytes(m->message, m->message + m->message_size), m->response_handle});
    };
  }
  // A copy would have its config and assets_path pointing into the original, and the engine would
  // still call back the original.
  CHost(const CHost&) = delete;
  CHost& operator=(const CHost&) = delete;
  ~CHost() {
    // Ends an engine the test left running. Shutdown clears the handle, so an engine that a test
    // has ended is not shut down a second time, which would be recorded as a breach.
    if (engine != nullptr) FlutterEngineShutdown(engine);
  }

  FlutterEngineResult Run(size_t version = FLUTTER_ENGINE_VERSION) {
    // The engine writes the handle through the last argument. After a refused run it is still
    // null, and the destructor then has nothing to end.
    return FlutterEngineRun(version, &config, &args, this, &engine);
  }
  FlutterEngineResult Shutdown() {
    const FlutterEngineResult r = FlutterEngineShutdown(engine);
    // Cleared whatever the result, so a test that needs the old handle has to copy it first.
    engine = nullptr;
    return r;
  }
  // The index counts deliveries from 0, while the engine numbers messages from 1. An index without
  // a delivery throws instead of reading past the end.
  FlutterEngineResult Answer(size_t i, const std::string& reply) {
    return FlutterEngineSendPlatformMessageResponse(engine, received.at(i).handle,
                                                    reinterpret_cast<const uint8_t*>(reply.data()),
                                                    reply.size());
  }
};

// The size goes into struct_size alone; the event itself stays whole, so a test can declare a
// wrong size without passing a short object.
FlutterWindowMetricsEvent Metrics(size_t size = sizeof(FlutterWindowMetricsEvent)) {
  return {size, 800, 600, 1.0};
}

// The monotonic clock's microseconds, the pointer timestamps' clock.
size_t MonotonicMicros() {
  return static_cast<size_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

// A hover of device 0 with no buttons, stamped with the present time, so events made one after the
// other never go back in time.
FlutterPointerEvent Pointer(size_t size = sizeof(FlutterPointerEvent)) {
  FlutterPointerEvent e{};
  e.struct_size = size;
  e.phase = kHover;
  e.timestamp = MonotonicMicros();
  return e;
}

FlutterPlatformMessage Message(size_t size = sizeof(FlutterPlatformMessage)) {
  // Static because the returned message holds just a pointer to the bytes. The null handle at the
  // end means that no response is wanted.
  static const uint8_t data[] = {'h', 'i'};
  return {size, "chan", data, sizeof data, nullptr};
}

// A host that hands the engine a platform task runner and keeps the tasks it posts.
struct TaskHost : CHost {
  FlutterTaskRunnerDescription runner{};
  FlutterCustomTaskRunners runners{};
  // The thread that creates the host counts as the platform thread. A test may change this to make
  // the callback below answer differently.
  std::thread::id platform = std::this_thread::get_id();
  // Guards the posted tasks, which the engine adds through post_task while the test may be looking
  // at them.
  std::mutex mutex;
  std::vector<std::pair<FlutterTask, uint64_t>> posted;  // with their target times

  TaskHost() {
    runner.struct_size = sizeof(FlutterTaskRunnerDescription);
    // Stored as a TaskHost and cast back to the same type in both callbacks. The message callback
    // gets its pointer from Run instead, as a CHost.
    runner.user_data = this;
    runner.runs_task_on_current_thread = [](void* self) {
      return std::this_thread::get_id() == static_cast<TaskHost*>(self)->platform;
    };
    // Just notes the task. Nothing is delivered until a test passes it to FlutterEngineRunTask.
    runner.post_task = [](FlutterTask task, uint64_t target, void* self) {
      auto* host = static_cast<TaskHost*>(self);
      std::lock_guard lock(host->mutex);
      host->posted.emplace_back(task, target);
    };
    runners = {sizeof(FlutterCustomTaskRunners), &runner};
    args.custom_task_runners = &runners;
  }
  // This must happen here: the base class destructor would run after the runner, the mutex and the
  // task list are gone.
  ~TaskHost() {
    if (engine != nullptr) Shutdown();  // before the runner it posts to goes away
  }

  // The |i|th task posted, once it is due; fails the test when none comes.
  FlutterTask DueTask(size_t i) {
    std::pair<FlutterTask, uint64_t> t{};
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard lock(mutex);
      if (posted.size() <= i) return false;
      // Copied under the lock, because a further post can move the vector's elements. Tasks are
      // not removed from the list, so an index keeps its meaning.
      t = posted[i];
      return true;
    }));
    // Waits on the engine's own clock, since a task run before its target time is recorded as a
    // breach.
    EXPECT_TRUE(WaitUntil([&] { return FlutterEngineGetCurrentTime() >= t.second; }));
    return t.first;
  }
  // The |i|th task posted, at once.
  FlutterTask PostedTask(size_t i) {
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard lock(mutex);
      return posted.size() > i;
    }));
    std::lock_guard lock(mutex);
    // If the wait above ran out, at() throws instead of reading past the end.
    return posted.at(i).first;
  }
};

// Calls, breaches and the running engine are state of the whole process. Resetting it on both
// sides keeps a test from seeing what another left behind.
class Standin : public ::testing::Test {
 protected:
  void SetUp() override { standin::Reset(); }
  void TearDown() override { standin::Reset(); }
};

TEST_F(Standin, Run_RefusesWhatRealEngineRefuses) {
  struct Case {
    const char* what;
    std::function<void(CHost&)> spoil;
    size_t version;
    FlutterEngineResult want;
  };
  // A valid host comes first to show that the base passes; the later cases change one thing each.
  // For "argv", the count says 1 while the pointer is null, since the arguments start zeroed.
  const Case cases[] = {
      {"valid", [](CHost&) {}, 1, kSuccess},
      {"version 2", [](CHost&) {}, 2, kInvalidLibraryVersion},
      {"software renderer", [](CHost& h) { h.config.type = kSoftware; }, 1, kInvalidArguments},
      {"open_gl size", [](CHost& h) { h.config.open_gl.struct_size = 88; }, 1, kInvalidArguments},
      {"args size", [](CHost& h) { h.args.struct_size = 200; }, 1, kInvalidArguments},
      {"make_current", [](CHost& h) { h.config.open_gl.make_current = nullptr; }, 1,
       kInvalidArguments},
      {"clear_current", [](CHost& h) { h.config.open_gl.clear_current = nullptr; }, 1,
       kInvalidArguments},
      {"present", [](CHost& h) { h.config.open_gl.present = nullptr; }, 1, kInvalidArguments},
      {"fbo_callback", [](CHost& h) { h.config.open_gl.fbo_callback = nullptr; }, 1,
       kInvalidArguments},
      {"gl_proc_resolver", [](CHost& h) { h.config.open_gl.gl_proc_resolver = nullptr; }, 1,
       kInvalidArguments},
      {"assets path", [](CHost& h) { h.args.assets_path = nullptr; }, 1, kInvalidArguments},
      {"icu path", [](CHost& h) { h.args.icu_data_path = nullptr; }, 1, kInvalidArguments},
      {"argv", [](CHost& h) { h.args.command_line_argc = 1; }, 1, kInvalidArguments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check for exactly one recorded run needs an empty record for each case.
    standin::Reset();
    CHost host;
    c.spoil(host);
    EXPECT_EQ(host.Run(c.version), c.want);
    EXPECT_EQ(host.engine != nullptr, c.want == kSuccess);
    const auto run = standin::CallsOf<standin::RunCall>();
    ASSERT_EQ(run.size(), 1u);  // refused runs are recorded too
    EXPECT_EQ(run[0].result, c.want);
  }
  standin::Reset();
  CHost host;
  // Without a place for the handle the run is refused although the rest is valid. It is called
  // directly because Run passes an address for it.
  EXPECT_EQ(FlutterEngineRun(1, &host.config, &host.args, &host, nullptr), kInvalidArguments);
}

TEST_F(Standin, Run_ReadsPastRendererConfigLikeNewerEngines) {
  CHost host;
  // Spoils one byte behind the configuration, within the zeroed room. The run still succeeds; the
  // stray byte shows up as a breach and in the recorded call.
  host.renderer.room[sizeof(FlutterRendererConfig) + 8] = 1;
  EXPECT_EQ(host.Run(), kSuccess);
  EXPECT_FALSE(standin::CallsOf<standin::RunCall>().at(0).renderer_tail_zero);
  EXPECT_THAT(
      standin::Breaches(),
      ElementsAre("FlutterEngineRun: renderer configuration not followed by 168 zero bytes"));
}

TEST_F(Standin, Breach_RecordedForEachMisuse) {
  struct Case {
    const char* what;
    std::function<void(CHost&)> misuse;
    std::string breach;
  };
  // Wraps a call so that it gets the handle of an engine already shut down. The handle is saved
  // first because Shutdown clears it, and the call is captured by value because the returned
  // function outlives this one.
  auto after_shutdown = [](std::function<void(FlutterEngine)> call) {
    return [call](CHost& h) {
      FlutterEngine stale = h.engine;
      h.Shutdown();
      call(stale);
    };
  };
  const uint8_t reply[] = {1};
  const Case cases[] = {
      {"answered twice",
       [&](CHost& h) {
         // Queues a message that wants a response; the flush on the next line hands it to the
         // callback on this thread.
         standin::SendFromDart("c", {}, true);
         __FlutterEngineFlushPendingTasksNow();
         h.Answer(0, "a");
         // The engine remembers an answered handle, so the second answer is reported as a
         // repetition and not as an unknown handle.
         EXPECT_EQ(h.Answer(0, "b"), kInvalidArguments);
       },
       "response handle of message 1 answered twice"},
      {"answer off the platform thread",
       [&](CHost& h) {
         standin::SendFromDart("c", {}, true);
         __FlutterEngineFlushPendingTasksNow();
         std::thread([&] { h.Answer(0, "a"); }).join();
       },
       "response to message 1 off the platform thread"},
      {"unknown response handle",
       [&](CHost& h) {
         // The host's own address: a pointer that this engine did not give out as a handle.
         auto* bogus = reinterpret_cast<const FlutterPlatformMessageResponseHandle*>(&h);
         FlutterEngineSendPlatformMessageResponse(h.engine, bogus, reply, 1);
       },
       "FlutterEngineSendPlatformMessageResponse: unknown response handle"},
      {"flush off the platform thread",
       [](CHost& h) {
         standin::SendFromDart("c", {}, false);
         std::thread([] { __FlutterEngineFlushPendingTasksNow(); }).join();
         // A flush from the wrong thread is reported and delivers nothing, not just reported.
         EXPECT_THAT(h.received, IsEmpty());
       },
       "__FlutterEngineFlushPendingTasksNow off the platform thread"},
      {"metrics after shutdown", after_shutdown([](FlutterEngine e) {
         const auto m = Metrics();
         FlutterEngineSendWindowMetricsEvent(e, &m);
       }),
       "FlutterEngineSendWindowMetricsEvent after shutdown"},
      {"pointer after shutdown", after_shutdown([](FlutterEngine e) {
         const auto p = Pointer();
         FlutterEngineSendPointerEvent(e, &p, 1);
       }),
       "FlutterEngineSendPointerEvent after shutdown"},
      {"message after shutdown", after_shutdown([](FlutterEngine e) {
         const auto m = Message();
         FlutterEngineSendPlatformMessage(e, &m);
       }),
       "FlutterEngineSendPlatformMessage after shutdown"},
      {"shutdown twice", after_shutdown([](FlutterEngine e) { FlutterEngineShutdown(e); }),
       "FlutterEngineShutdown after shutdown"},
      {"flush after shutdown",
       after_shutdown([](FlutterEngine) { __FlutterEngineFlushPendingTasksNow(); }),
       "__FlutterEngineFlushPendingTasksNow after shutdown"},
      {"unknown engine handle",
       [](CHost& h) {
         const auto m = Metrics();
         FlutterEngineSendWindowMetricsEvent(reinterpret_cast<FlutterEngine>(&h), &m);
       },
       "FlutterEngineSendWindowMetricsEvent with an unknown engine handle"},
      {"metrics size",
       [](CHost& h) {
         const auto m = Metrics(24);
         EXPECT_EQ(FlutterEngineSendWindowMetricsEvent(h.engine, &m), kInvalidArguments);
       },
       "FlutterEngineSendWindowMetricsEvent: struct_size 24, expected 32"},
      {"pointer size",
       [](CHost& h) {
         // The first event is right and the second wrong, which shows that the size is checked
         // beyond the first event. The whole call is then refused.
         const FlutterPointerEvent p[] = {Pointer(), Pointer(56)};
         EXPECT_EQ(FlutterEngineSendPointerEvent(h.engine, p, 2), kInvalidArguments);
       },
       "FlutterEngineSendPointerEvent: struct_size 56, expected 64 or 80"},
      {"message size",
       [](CHost& h) {
         const auto m = Message(48);
         EXPECT_EQ(FlutterEngineSendPlatformMessage(h.engine, &m), kInvalidArguments);
       },
       "FlutterEngineSendPlatformMessage: struct_size 48, expected 40"},
      {"second engine",
       [](CHost&) {
         // Its run is refused, so its handle stays null and its destructor leaves the first engine
         // alone.
         CHost other;
         EXPECT_EQ(other.Run(), kInternalInconsistency);
       },
       "FlutterEngineRun while another engine runs"},
      {"metrics off the platform thread",
       [](CHost& h) {
         const auto m = Metrics();
         std::thread([&] { FlutterEngineSendWindowMetricsEvent(h.engine, &m); }).join();
       },
       "FlutterEngineSendWindowMetricsEvent off the platform thread"},
      {"pointer off the platform thread",
       [](CHost& h) {
         const auto p = Pointer();
         std::thread([&] { FlutterEngineSendPointerEvent(h.engine, &p, 1); }).join();
       },
       "FlutterEngineSendPointerEvent off the platform thread"},
      {"message off the platform thread",
       [](CHost& h) {
         const auto m = Message();
         std::thread([&] { FlutterEngineSendPlatformMessage(h.engine, &m); }).join();
       },
       "FlutterEngineSendPlatformMessage off the platform thread"},
      {"answer after shutdown", after_shutdown([&](FlutterEngine e) {
         // The handle is null as well, but the shut-down engine is what gets reported.
         EXPECT_EQ(FlutterEngineSendPlatformMessageResponse(e, nullptr, reply, 1),
                   kInvalidArguments);
       }),
       "FlutterEngineSendPlatformMessageResponse after shutdown"},
      {"answer with a handle of an earlier engine",
       [&](CHost& h) {
         standin::SendFromDart("c", {}, true);
         __FlutterEngineFlushPendingTasksNow();
         // Answered first, so that the shutdown does not add a breach for an unanswered message.
         h.Answer(0, "");
         h.Shutdown();
         // A second engine in the same process must not take a handle of the first. This host goes
         // away at the end of the case, before the breaches are compared.
         CHost next;
         ASSERT_EQ(next.Run(), kSuccess);
         EXPECT_EQ(FlutterEngineSendPlatformMessageResponse(next.engine, h.received.at(0).handle,
                                                            reply, 1),
                   kInvalidArguments);
       },
       "FlutterEngineSendPlatformMessageResponse: unknown response handle"},
      {"unanswered at shutdown",
       [](CHost& h) {
         standin::SendFromDart("c", {}, true);
         __FlutterEngineFlushPendingTasksNow();
         h.Shutdown();
       },
       "message 1 unanswered at shutdown"},
      {"exception out of the message callback",
       [](CHost& h) {
         // The exception must not travel through the C interface into the flush's caller; the
         // engine catches it and records a breach.
         h.args.platform_message_callback = [](const FlutterPlatformMessage*, void*) {
           throw std::runtime_error("host bug");
         };
         // The callback is taken over when the engine starts, so the changed one needs a new run.
         h.Shutdown();
         ASSERT_EQ(h.Run(), kSuccess);
         standin::SendFromDart("c", {}, false);
         __FlutterEngineFlushPendingTasksNow();
       },
       "platform_message_callback threw an exception (message 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::Reset();
    CHost host;
    ASSERT_EQ(host.Run(), kSuccess);
    c.misuse(host);
    // The host is still alive here, so what its destructor's shutdown would record is not in the
    // list. ElementsAre also demands that the misuse gives exactly one breach.
    EXPECT_THAT(standin::Breaches(), ElementsAre(c.breach));
  }
}

TEST_F(Standin, Shutdown_ListsUnansweredMessages) {
  CHost host;
  ASSERT_EQ(host.Run(), kSuccess);
  // The messages get the numbers 1 to 3, and the one below, which wants no response, gets 4.
  for (int i = 0; i < 3; ++i) standin::SendFromDart("c", {}, true);
  standin::SendFromDart("c", {}, false);
  __FlutterEngineFlushPendingTasksNow();
  ASSERT_EQ(host.received.size(), 4u);
  EXPECT_EQ(host.received[3].handle, nullptr);
  // Index 1 is message 2. Messages 1 and 3 are left over, and message 4 has nothing to answer.
  host.Answer(1, "");
  host.Shutdown();
  EXPECT_THAT(standin::CallsOf<standin::ShutdownCall>(),
              ElementsAre(standin::ShutdownCall{{1, 3}}));
  EXPECT_THAT(standin::Breaches(),
              ElementsAre("message 1 unanswered at shutdown", "message 3 unanswered at shutdown"));
}

TEST_F(Standin, Metrics_PixelRatioMustBeFiniteAndAboveZero) {
  struct Case {
    size_t width, height;
    double ratio;
    FlutterEngineResult want;
    std::string breach;  // empty: none
  };
  const std::string refused = "FlutterEngineSendWindowMetricsEvent: pixel_ratio ";
  // Ratios below 1 are fine, as 0.5 shows; 0, negative, infinite and undefined ones are not. Width
  // and height may both be 0.
  const Case cases[] = {
      {800, 600, 1.0, kSuccess, ""},
      {800, 600, 0.5, kSuccess, ""},
      {0, 0, 2.0, kSuccess, ""},  // a minimised window
      {800, 600, 0.0, kInvalidArguments, refused + "0, expected a finite number above 0"},
      {800, 600, -1.0, kInvalidArguments, refused + "-1, expected a finite number above 0"},
      {800, 600, std::nan(""), kInvalidArguments,
       refused + "nan, expected a finite number above 0"},
      {800, 600, HUGE_VAL, kInvalidArguments, refused + "inf, expected a finite number above 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    standin::Reset();
    CHost host;
    ASSERT_EQ(host.Run(), kSuccess);
    const FlutterWindowMetricsEvent m{sizeof m, c.width, c.height, c.ratio};
    EXPECT_EQ(FlutterEngineSendWindowMetricsEvent(host.engine, &m), c.want);
    if (c.breach.empty()) {
      EXPECT_THAT(standin::Breaches(), IsEmpty());
    } else {
      EXPECT_THAT(standin::Breaches(), ElementsAre(c.breach));
    }
  }
}

// One pointer event of a sequence: a phase, or a scroll signal (its phase unread).
struct PointerStep {
  // A plain integer, so that the table can hold phases the enumeration does not know, such as 7.
  int32_t phase;
  int32_t device = 0;
  bool scroll = false;
};

// Its phase is hover, which would be a breach while the device is down; the cases show that the
// engine ignores the phase of a scroll signal.
constexpr PointerStep kScrollSignal = {kHover, 0, true};

// The breaches of a fresh engine given |events|, in one call or one call each.
std::vector<std::string> BreachesOfPointers(const std::vector<FlutterPointerEvent>& events,
                                            bool one_call) {
  standin::Reset();
  CHost host;
  EXPECT_EQ(host.Run(), kSuccess);
  if (one_call) {
    // Expects success even for a wrong sequence: the engine takes such events and notes what was
    // wrong as a breach.
    EXPECT_EQ(FlutterEngineSendPointerEvent(host.engine, events.data(), events.size()), kSuccess);
  } else {
    for (const FlutterPointerEvent& e : events) {
      EXPECT_EQ(FlutterEngineSendPointerEvent(host.engine, &e, 1), kSuccess);
    }
  }
  // The list is copied before the host's destructor ends the engine.
  return standin::Breaches();
}

TEST_F(Standin, Pointer_EveryEventCheckedAgainstItsDevicesState) {
  const std::string what = "FlutterEngineSendPointerEvent: ";
  struct Case {
    const char* name;
    std::vector<PointerStep> events;
    std::vector<std::string> breaches;
  };
  // An added device may hover or go down; move, up and cancel need it down. In the drag cut into
  // pieces, remove ends the press and add leaves the device up, so the move is a breach. The up
  // after that move is not reported again. In "devices apart", device 0 is lifted while device 1
  // stays down, so device 1 may move and device 0 may not.
  const Case cases[] = {
      {"a mouse session",
       {{kAdd}, {kHover}, {kDown}, {kMove}, {kUp}, {kHover}, {kRemove}, {kAdd}, {kRemove}},
       {}},
      {"hover adds first", {{kHover}, {kRemove}}, {}},
      {"down adds first", {{kDown}, {kUp}, {kHover}, {kRemove}}, {}},
      {"a scroll signal adds first, also while down",
       {kScrollSignal, {kDown}, kScrollSignal, {kMove}, {kUp}, {kRemove}},
       {}},
      {"remove while down: the engine cancels", {{kDown}, {kRemove}, {kAdd}, {kHover}}, {}},
      {"cancel", {{kDown}, {kCancel}, {kHover}}, {}},
      {"a drag out kept added while held: down, move (outside), up, remove",
       {{kDown}, {kMove}, {kUp}, {kRemove}},
       {}},
      {"a drag out cut into down, remove, add, move, up, remove",
       {{kDown}, {kRemove}, {kAdd}, {kMove}, {kUp}, {kRemove}},
       {what + "move of device 0, which is not down"}},
      {"add twice", {{kAdd}, {kAdd}}, {what + "add of device 0, which is already added"}},
      {"remove without add", {{kRemove}}, {what + "remove of device 0, which is not added"}},
      {"remove twice",
       {{kHover}, {kRemove}, {kRemove}},
       {what + "remove of device 0, which is not added"}},
      {"hover while down", {{kDown}, {kHover}}, {what + "hover of device 0, which is down"}},
      {"down twice", {{kDown}, {kDown}}, {what + "down of device 0, which is already down"}},
      {"move without add", {{kMove}}, {what + "move of device 0, which is not down"}},
      {"move while up", {{kAdd}, {kMove}}, {what + "move of device 0, which is not down"}},
      {"up while up", {{kHover}, {kUp}}, {what + "up of device 0, which is not down"}},
      {"cancel while up", {{kAdd}, {kCancel}}, {what + "cancel of device 0, which is not down"}},
      {"devices apart",
       {{kDown, 0}, {kDown, 1}, {kUp, 0}, {kMove, 1}, {kUp, 1}, {kMove, 0}},
       {what + "move of device 0, which is not down"}},
      {"unknown phase", {{7}}, {what + "unknown phase 7"}},
  };
  for (const Case& c : cases) {
    // The device's state must carry over between calls just as it does within one, so both ways
    // have to give the same breaches.
    for (const bool one_call : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (one_call ? ", in one call" : ""));
      std::vector<FlutterPointerEvent> events;
      for (const PointerStep& step : c.events) {
        FlutterPointerEvent e = Pointer();
        e.phase = static_cast<FlutterPointerPhase>(step.phase);
        e.device = step.device;
        if (step.scroll) e.signal_kind = kFlutterPointerSignalKindScroll;
        events.push_back(e);
      }
      EXPECT_EQ(BreachesOfPointers(events, one_call), c.breaches);
    }
  }
}

// Timestamps come from the monotonic clock and never go back, across devices and calls;
// equal stamps are fine (GLFW reports several events of one moment).
TEST_F(Standin, Pointer_TimestampsFromTheMonotonicClockNeverGoBack) {
  const std::string what = "FlutterEngineSendPointerEvent: timestamp ";
  // Taken once, before any event is sent, so that offsets from it are exact and it is not ahead of
  // the clock the engine reads later.
  const size_t now = MonotonicMicros();
  // Counts from 1970, while the monotonic clock usually counts from the machine's start, so the
  // value lies far ahead of it.
  const size_t wall = static_cast<size_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
  const std::string back = std::to_string(now - 1000);
  struct Case {
    const char* name;
    std::vector<size_t> stamps;     // of hover events, device 1 for odd positions
    std::vector<std::string> want;  // prefixes of the breaches
  };
  // After a step back, the next stamp is measured against the smaller one: with now, now - 1000
  // and now - 500, the last is fine and there is one breach. A stamp that is ahead of the clock is
  // reported but not kept, or the now that follows wall would count as going back.
  const Case cases[] = {
      {"rising and equal", {now - 2000, now - 1000, now - 1000, now}, {}},
      {"back by a millisecond, across devices",
       {now, now - 1000},
       {what + back + " goes back from the last event's " + std::to_string(now)}},
      {"the wall clock",
       {wall},
       {what + std::to_string(wall) + " is ahead of the monotonic clock"}},
      {"zero", {0}, {what + "0 is more than 60 s behind the monotonic clock"}},
      {"after a step back the sequence goes on from there",
       {now, now - 1000, now - 500},
       {what + back + " goes back"}},
      {"a stamp of another clock leaves the sequence alone", {now - 1000, wall, now}, {what}},
  };
  for (const Case& c : cases) {
    for (const bool one_call : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (one_call ? ", in one call" : ""));
      std::vector<FlutterPointerEvent> events;
      for (size_t i = 0; i < c.stamps.size(); ++i) {
        FlutterPointerEvent e = Pointer();
        e.timestamp = c.stamps[i];
        // Neighbouring events alternate between devices 0 and 1, so the order is checked for the
        // engine as a whole and not per device.
        e.device = static_cast<int32_t>(i % 2);
        events.push_back(e);
      }
      const std::vector<std::string> breaches = BreachesOfPointers(events, one_call);
      // Stops here when the counts differ, since the loop below uses the index of one list in the
      // other.
      ASSERT_EQ(breaches.size(), c.want.size());
      for (size_t i = 0; i < breaches.size(); ++i) {
        // A search from the back that may start at 0 at the latest: it gives 0 exactly when the
        // breach begins with the wanted text.
        EXPECT_EQ(breaches[i].rfind(c.want[i], 0), 0u) << breaches[i];
      }
    }
  }
}

TEST_F(Standin, Pointer_MouseButtonsMustAgreeWithThePhase) {
  const std::string what = "FlutterEngineSendPointerEvent: mouse ";
  struct Step {
    int32_t phase;
    // One bit for each button: 1 is left, 2 is right and 3 is both.
    int64_t buttons;
    int32_t kind = kFlutterPointerDeviceKindMouse;
  };
  struct Case {
    const char* name;
    std::vector<Step> events;
    std::vector<std::string> breaches;
  };
  // Down and move need at least one button, hover and up need none. Pressing right while left is
  // held is a move with 3 and not a second down; letting left go is a move with 2, and the up
  // comes with the last button. Device kind 0 is not a mouse either, so its buttons are not looked
  // at.
  const Case cases[] = {
      {"right click", {{kAdd, 0}, {kDown, 2}, {kUp, 0}, {kHover, 0}}, {}},
      {"left, then right, left up, right up",
       {{kDown, 1}, {kMove, 3}, {kMove, 2}, {kUp, 0}},
       {}},
      {"add and remove are not checked", {{kAdd, 4}, {kRemove, 4}}, {}},
      {"down without a button",
       {{kDown, 0}, {kUp, 0}},
       {what + "down of device 0 with no button (buttons 0)"}},
      {"move without a button",
       {{kDown, 1}, {kMove, 0}, {kUp, 0}},
       {what + "move of device 0 with no button (buttons 0)"}},
      {"hover with a button",
       {{kHover, 8}},
       {what + "hover of device 0 with a button held (buttons 8)"}},
      {"up with one still held",
       {{kDown, 3}, {kUp, 2}},
       {what + "up of device 0 with a button held (buttons 2)"}},
      {"not a mouse: buttons unread", {{kDown, 0, kFlutterPointerDeviceKindTouch}, {kUp, 1, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::Reset();
    CHost host;
    ASSERT_EQ(host.Run(), kSuccess);
    for (const Step& step : c.events) {
      FlutterPointerEvent e = Pointer();
      e.phase = static_cast<FlutterPointerPhase>(step.phase);
      e.device_kind = static_cast<FlutterPointerDeviceKind>(step.kind);
      e.buttons = step.buttons;
      EXPECT_EQ(FlutterEngineSendPointerEvent(host.engine, &e, 1), kSuccess);
    }
    EXPECT_EQ(standin::Breaches(), c.breaches);
  }
}

// A host of the first version sends 64-byte events: the array steps by 64, and the
// later members are not read (the bytes there belong to the next event).
TEST_F(Standin, Pointer_FirstVersionEventsAreReadAtTheirOwnSize) {
  CHost host;
  ASSERT_EQ(host.Run(), kSuccess);
  constexpr size_t kOld = 64;
  // Two events of 64 bytes, and 16 bytes more so that a full event of 80 bytes fits at offset 64:
  // 64 + 80 = 144. The alignment makes the cast to an event pointer below valid for the first one.
  alignas(FlutterPointerEvent) unsigned char bytes[2 * kOld + 16] = {};
  FlutterPointerEvent e = Pointer(kOld);
  e.phase = kDown;
  e.x = 1;
  // Copies the first 64 bytes of the larger structure, which is what an older host would have in
  // memory.
  std::memcpy(bytes, &e, kOld);
  e.phase = kUp;
  e.x = 2;
  std::memcpy(bytes + kOld, &e, kOld);
  // The pointer's type suggests steps of a full event, but the engine has to step by the
  // struct_size it finds.
  EXPECT_EQ(FlutterEngineSendPointerEvent(
                host.engine, reinterpret_cast<const FlutterPointerEvent*>(bytes), 2),
            kSuccess);
  EXPECT_THAT(standin::Breaches(), IsEmpty());
  const auto calls = standin::CallsOf<standin::PointerCall>();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].events.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const standin::PointerRecord& r = calls[0].events[i];
    EXPECT_EQ(r.struct_size, kOld);
    EXPECT_EQ(r.phase, i == 0 ? kDown : kUp);
    // The second x is 2 just when the second event was read from offset 64.
    EXPECT_EQ(r.x, i == 0 ? 1 : 2);
    EXPECT_EQ(r.device_kind, 0) << "not covered by the size";
    EXPECT_EQ(r.buttons, 0);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro for AddressSanitizer, Clang answers through __has_feature. That test is
// nested because a compiler without __has_feature could not parse the call in the same condition.
#define STANDIN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_TEST_ASAN 1
#endif
#endif

// A host that keeps the message past its callback reads freed memory, which
// AddressSanitizer reports.
TEST_F(Standin, Flush_MessageIsFreedWhenTheCallbackReturns) {
#ifndef STANDIN_TEST_ASAN
  GTEST_SKIP() << "needs AddressSanitizer to see the freed buffers";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the render thread runs
  struct Kept {
    const char* channel;
    const uint8_t* bytes;
    const FlutterPlatformMessage* message;
  };
  // Static because the callback has no captures and so cannot reach a local variable.
  static Kept kept;
  const auto keep = [](const FlutterPlatformMessage* m, void*) {
    kept = {m->channel, m->message, m};
  };
  // The channel, the data and the message structure are separate pieces of memory, so each gets a
  // read of its own.
  const std::function<int()> reads[] = {
      [] { return int{kept.channel[0]}; },
      [] { return int{kept.bytes[0]}; },
      [] { return static_cast<int>(kept.message->message_size); },
  };
  for (const auto& read : reads) {
    // The block runs in a child process, one for each read, because the first report ends it. The
    // parent starts no engine.
    EXPECT_DEATH(
        {
          CHost host;
          host.args.platform_message_callback = keep;
          host.Run();
          standin::SendFromDart("chan", ToBytes("hi"), false);
          __FlutterEngineFlushPendingTasksNow();
          std::printf("%d\n", read());
        },
        "heap-use-after-free");
  }
#endif
}

TEST_F(Standin, Renderer_CallbackThatThrowsIsABreachAndDrawingGoesOn) {
  using GlBool = bool (*)(void*);
  // Works for the callbacks that return bool and take just the user data; the other two have their
  // own signatures and get their own functions below.
  const GlBool throws = [](void*) -> bool { throw std::runtime_error("host bug"); };
  struct Case {
    const char* callback;
    std::function<void(FlutterOpenGLRendererConfig&)> spoil;
    // False for a callback that the engine does not call again for the next frame, which changes
    // what the test waits for and expects.
    bool every_frame;
  };
  const Case cases[] = {
      {"make_current", [&](auto& gl) { gl.make_current = throws; }, true},
      {"clear_current", [&](auto& gl) { gl.clear_current = throws; }, true},
      {"present", [&](auto& gl) { gl.present = throws; }, true},
      {"fbo_callback",
       [](auto& gl) {
         gl.fbo_callback = [](void*) -> uint32_t { throw std::runtime_error("host bug"); };
       },
       true},
      {"gl_proc_resolver",
       [](auto& gl) {
         gl.gl_proc_resolver = [](void*, const char*) -> void* {
           throw std::runtime_error("host bug");
         };
       },
       true},
      {"make_resource_current", [&](auto& gl) { gl.make_resource_current = throws; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    standin::Reset();
    CHost host;
    c.spoil(host.config.open_gl);
    // The run itself succeeds: the callbacks are called by the render thread, and their exceptions
    // come up there.
    ASSERT_EQ(host.Run(), kSuccess);
    const std::string breach =
        std::string("renderer callback ") + c.callback + " threw an exception";
    // The breach is recorded on another thread, some time after Run has returned.
    ASSERT_TRUE(WaitUntil([] { return !standin::Breaches().empty(); }));
    // The render thread lives on: the next frame meets the callback again.
    const auto m = Metrics();
    // New metrics make the engine draw again, which is how the second frame comes about.
    FlutterEngineSendWindowMetricsEvent(host.engine, &m);
    if (c.every_frame) {
      ASSERT_TRUE(WaitUntil([] { return standin::Breaches().size() >= 2; }));
      EXPECT_THAT(standin::Breaches(), ElementsAre(breach, breach));
    } else {
      // With one breach expected, waiting for a second would not end; two presented frames prove
      // instead that drawing went on.
      ASSERT_TRUE(WaitUntil([] { return standin::FramesPresented() >= 2; }));
      EXPECT_THAT(standin::Breaches(), ElementsAre(breach));
    }
  }
}

// A folder of its own for one test, removed afterwards.
struct TempDir {
  // Declare it before the host, so that the host goes first and the engine is shut down before its
  // files are removed.
  fs::path path;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and a hash of the thread id keep the folders of different tests apart.
    path = fs::temp_directory_path() /
           ("standin-" + std::string(info->name()) + "-" +
            std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    // Clears what an interrupted earlier run may have left under the same name.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    standin::Reset();  // closes the record file: Windows deletes no open file
    // With an error code, remove_all reports a failure instead of throwing, and an exception must
    // not leave a destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  void Write(const std::string& name, const std::string& text, bool append = false) const {
    // Binary mode keeps line ends as written. The stream closes at the end of the statement, so
    // the text is in the file when the engine next reads it. Without append the old content is
    // replaced.
    std::ofstream(path / name, append ? std::ios::app | std::ios::binary : std::ios::binary)
        << text;
  }
};

// Enough for a path: Windows paths hold backslashes.
std::string JsonEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::vector<rapidjson::Document> ReadRecord(const fs::path& file) {
  std::vector<rapidjson::Document> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    // A broken line fails the test, but reading goes on so that the others are checked too.
    EXPECT_FALSE(d.HasParseError()) << line;
    lines.push_back(std::move(d));
  }
  return lines;
}

std::string TextOf(const rapidjson::Value& line, const char* key) {
  const auto m = line.FindMember(key);
  return m != line.MemberEnd() && m->value.IsString() ? m->value.GetString() : "<none>";
}

int64_t NumberOf(const rapidjson::Value& line, const char* key) {
  const auto m = line.FindMember(key);
  return m != line.MemberEnd() && m->value.IsInt64() ? m->value.GetInt64() : -1;
}

// False both for a missing key and for a stored false; a test that must tell them apart asks
// HasMember as well.
bool FlagOf(const rapidjson::Value& line, const char* key) {
  const auto m = line.FindMember(key);
  return m != line.MemberEnd() && m->value.IsBool() && m->value.GetBool();
}

// The lines other than frames, which the render thread writes at any time.
std::vector<const rapidjson::Document*> WithoutFrames(
    const std::vector<rapidjson::Document>& lines) {
  // The pointers lead into the caller's vector, which has to stay alive and unchanged while they
  // are used.
  std::vector<const rapidjson::Document*> out;
  for (const auto& d : lines) {
    if (TextOf(d, "kind") != "frame") out.push_back(&d);
  }
  return out;
}

TEST_F(Standin, Scenario_DrivesDeliveriesAndRecordsEverything) {
  TempDir dir;
  // The record's name is relative to the assets folder, the control file's is a full path. The
  // first message picks id 7 and wants a response by default, the second says that it does not.
  dir.Write("scenario.json", R"({
    "record": "record.jsonl",
    "control": ")" + JsonEscaped((dir.path / "control.jsonl").string()) +
                                 R"(",
    "clear_color": [0.5, 0, 1],
    "send": [
      {"channel": "flutter/platform", "text": "{\"method\":\"SystemNavigator.pop\"}", "id": 7},
      {"channel": "raw", "hex": "00ff", "expects_response": false}
    ]})");
  // The engine looks for scenario.json in the assets folder when it runs, so the file has to be
  // written before.
  CHost host(dir.path.string());
  ASSERT_EQ(host.Run(), kSuccess);

  __FlutterEngineFlushPendingTasksNow();
  ASSERT_EQ(host.received.size(), 2u);
  EXPECT_EQ(host.received[0].channel, "flutter/platform");
  EXPECT_NE(host.received[0].handle, nullptr);
  EXPECT_EQ(host.received[1].data, (Bytes{0x00, 0xff}));
  EXPECT_EQ(host.received[1].handle, nullptr);
  ASSERT_EQ(host.Answer(0, "[null]"), kSuccess);
  EXPECT_EQ(standin::ResponseTo(7), ToBytes("[null]"));

  // A line counts once it is complete.
  dir.Write("control.jsonl", R"({"channel": "late", "text": "a"})");
  // The object is whole but its newline is still missing, so this flush delivers nothing.
  __FlutterEngineFlushPendingTasksNow();
  EXPECT_EQ(host.received.size(), 2u);
  // The leading newline completes the waiting line. Then come a line whose hex text is not hex and
  // an empty one; neither is delivered.
  dir.Write("control.jsonl", "\n{\"channel\": \"later\", \"hex\": \"zz\"}\n\n", true);
  __FlutterEngineFlushPendingTasksNow();
  ASSERT_EQ(host.received.size(), 3u);  // the bad line is skipped
  EXPECT_EQ(host.received[2].channel, "late");
  EXPECT_NE(host.received[2].handle, nullptr);
  host.Answer(2, "");

  const auto m = Message();
  FlutterEngineSendPlatformMessage(host.engine, &m);
  ASSERT_TRUE(WaitUntil([] { return standin::FramesPresented() >= 1; }));
  host.Shutdown();

  // Read after the shutdown, when nothing writes to the record any more.
  const auto lines = ReadRecord(dir.path / "record.jsonl");
  const auto record = WithoutFrames(lines);
  std::vector<std::string> kinds;
  for (const auto* d : record) kinds.push_back(TextOf(*d, "kind"));
  // The skipped control line leaves no entry: the third delivery is the one named "late".
  ASSERT_THAT(kinds, ElementsAre("run", "deliver", "deliver", "response", "deliver", "response",
                                 "message", "shutdown"));
  const auto& run = *record[0];
  EXPECT_EQ(TextOf(run, "assets_path"), dir.path.string());
  EXPECT_EQ(NumberOf(run, "result"), 0);
  EXPECT_TRUE(FlagOf(run, "platform_thread"));
  const auto& first = *record[1];
  EXPECT_EQ(NumberOf(first, "id"), 7);
  EXPECT_EQ(TextOf(first, "data"), R"({"method":"SystemNavigator.pop"})");
  EXPECT_TRUE(FlagOf(first, "expects_response"));
  const auto& raw = *record[2];
  EXPECT_EQ(NumberOf(raw, "id"), 8);  // numbered on from the highest chosen id
  EXPECT_EQ(TextOf(raw, "data_hex"), "00ff");
  EXPECT_EQ(NumberOf(raw, "size"), 2);
  EXPECT_FALSE(FlagOf(raw, "expects_response"));
  const auto& response = *record[3];
  EXPECT_EQ(NumberOf(response, "id"), 7);
  EXPECT_EQ(TextOf(response, "data"), "[null]");
  EXPECT_EQ(NumberOf(response, "size"), 6);
  // FlagOf alone would also accept a missing key. The answer's text "[null]" is six bytes of data,
  // not a null pointer.
  EXPECT_TRUE(response.HasMember("data_null") && !FlagOf(response, "data_null"));
  // Messages from the control file go on in the same numbering: 7, 8, then 9.
  EXPECT_EQ(NumberOf(*record[4], "id"), 9);
  EXPECT_EQ(TextOf(*record[4], "channel"), "late");
  EXPECT_EQ(TextOf(*record[6], "channel"), "chan");
  // Messages 7 and 9 were answered and 8 asked for nothing, so the list is there but empty.
  EXPECT_TRUE((*record[7])["unanswered"].Empty());
  EXPECT_EQ(TextOf(lines.back(), "kind"), "shutdown");  // the render thread has stopped
}

TEST_F(Standin, Scenario_SettingsDecideRunResult) {
  struct Case {
    const char* scenario;  // nullptr: no file
    FlutterEngineResult want;
    // Kept apart from the result, because the null_handle setting makes a run that succeeds and
    // still gives no engine.
    bool handle;
  };
  // A valid run_result is returned as it is: 1 and 3 come back as the matching results. A value
  // out of range, a misspelt key, a message without a channel, a call without a method and a
  // message with two kinds of content are refused when the engine starts, not when something is
  // sent.
  const Case cases[] = {
      {nullptr, kSuccess, true},
      {"{}", kSuccess, true},
      {R"({"run_result": 1})", kInvalidLibraryVersion, false},
      {R"({"run_result": 3})", kInternalInconsistency, false},
      {R"({"null_handle": true})", kSuccess, false},
      // A broken scenario stops the run instead of running without it.
      {"{", kInternalInconsistency, false},
      {R"({"run_result": 9})", kInternalInconsistency, false},
      {R"({"recrod": "x"})", kInternalInconsistency, false},
      {R"({"send": [{"text": "no channel"}]})", kInternalInconsistency, false},
      {R"({"clear_color": [2, 0, 0]})", kInternalInconsistency, false},
      {R"({"send": [{"channel": "c", "standard_call": {"args": 1}}]})", kInternalInconsistency,
       false},
      {R"({"send": [{"channel": "c", "text": "", "standard_call": {"method": "m"}}]})",
       kInternalInconsistency, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario ? c.scenario : "no file");
    standin::Reset();
    TempDir dir;
    if (c.scenario != nullptr) dir.Write("scenario.json", c.scenario);
    // With a null handle the destructor has no engine to end; the next case's Reset clears the
    // state.
    CHost host(dir.path.string());
    EXPECT_EQ(host.Run(), c.want);
    EXPECT_EQ(host.engine != nullptr, c.handle);
  }
}

TEST_F(Standin, Scenario_StandardCall_EncodedInTheStandardMethodCodec) {
  struct Case {
    const char* call;
    Bytes want;
  };
  // In the last case the double's type byte is at offset 5, so the value would start at 6. Two
  // zero bytes move it to 8, the next multiple of 8. The offsets count from the start of the
  // message, method name included, and not from the start of the arguments.
  const Case cases[] = {
      // The method's string, then the arguments: a map with an int32 and a string.
      {R"({"method": "m", "args": {"device": 0, "kind": "text"}})",
       {7,  1, 'm',                                                 // "m"
        13, 2,                                                      // a map of two
        7,  6, 'd', 'e', 'v', 'i', 'c', 'e', 3,   0,   0,   0,  0,  // "device": 0
        7,  4, 'k', 'i', 'n', 'd', 7,   4,   't', 'e', 'x', 't'}},  // "kind": "text"
      // No arguments are null.
      {R"({"method": "m"})", {7, 1, 'm', 0}},
      // A double is aligned to 8 from the message's start; an int beyond 32 bits is int64.
      {R"({"method": "m", "args": [1.5, 4294967296, true, false, null]})",
       {7,  1, 'm',                          // "m"
        12, 5,                               // a list of five
        6,  0, 0,                            // a double, padding to 8
        0,  0, 0,   0, 0, 0, 0xf8, 0x3f,     // 1.5
        4,  0, 0,   0, 0, 1, 0,    0,    0,  // 2^32
        1,  2, 0}},                          // true, false, null
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    standin::Reset();
    TempDir dir;
    dir.Write("scenario.json",
              std::string(R"({"send": [{"channel": "c", "standard_call": )") + c.call + "}]}");
    CHost host(dir.path.string());
    ASSERT_EQ(host.Run(), kSuccess);
    __FlutterEngineFlushPendingTasksNow();
    ASSERT_EQ(host.received.size(), 1u);
    // Compares the whole message, so a missing or surplus padding byte shows as well.
    EXPECT_EQ(host.received[0].data, c.want);
    host.Answer(0, "");
    host.Shutdown();
  }
}

// A path as UTF-8 text, as a host hands it over.
std::string Utf8(const fs::path& path) {
  // u8string gives UTF-8 on every platform, but in char8_t, a type of its own; the bytes are
  // copied over one by one.
  const std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

// The detour through u8string tells the path that the bytes are UTF-8. From a plain string,
// Windows would read them in its ANSI code page.
fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// On Windows the files must be opened by their UTF-8 names, not in the ANSI code page.
TEST_F(Standin, Scenario_FilesFoundByUtf8PathBeyondAscii) {
  TempDir dir;
  // The folder, the record and the control file each have a name beyond ASCII, because the engine
  // opens them in different places.
  const fs::path assets = dir.path / FromUtf8("Grüße ✓ 東京");
  fs::create_directories(assets);
  const fs::path control = assets / FromUtf8("contrôle ✓.jsonl");
  std::ofstream(assets / "scenario.json", std::ios::binary)
      << R"({"record": "récord ✓.jsonl", "control": ")" + JsonEscaped(Utf8(control)) + R"("})";
  // The line ends in a newline, as an unfinished one would not be delivered.
  std::ofstream(control, std::ios::binary) << R"({"channel": "c", "expects_response": false})"
                                           << "\n";
  CHost host(Utf8(assets));
  ASSERT_EQ(host.Run(), kSuccess);
  __FlutterEngineFlushPendingTasksNow();
  EXPECT_EQ(host.received.size(), 1u);
  host.Shutdown();
  const auto lines = ReadRecord(assets / FromUtf8("récord ✓.jsonl"));
  const auto record = WithoutFrames(lines);
  // The run, the one delivery and the shutdown; the frames have been filtered out.
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(TextOf(*record[0], "assets_path"), Utf8(assets));
  EXPECT_EQ(TextOf(*record[1], "kind"), "deliver");
}

TEST_F(Standin, Record_NonUtf8TextGoesHex) {
  TempDir dir;
  dir.Write("scenario.json", R"({"record": "r.jsonl"})");
  CHost host(dir.path.string());
  ASSERT_EQ(host.Run(), kSuccess);
  const uint8_t data[] = {'o', 'k', 0xc3};  // cut in the middle of a character
  // The channel's name is not valid UTF-8 either, so both fields have to go into the record as
  // hex.
  const FlutterPlatformMessage m = {sizeof m, "bad\xff", data, sizeof data, nullptr};
  FlutterEngineSendPlatformMessage(host.engine, &m);
  host.Shutdown();
  const auto lines = ReadRecord(dir.path / "r.jsonl");
  const auto sent = std::find_if(lines.begin(), lines.end(),
                                 [](const auto& d) { return TextOf(d, "kind") == "message"; });
  ASSERT_NE(sent, lines.end());
  // Two digits for each byte, under a key with the ending _hex, so a reader can tell it from plain
  // text. The size below still counts bytes: 3, not 6.
  EXPECT_EQ(TextOf(*sent, "channel_hex"), "626164ff");
  EXPECT_EQ(TextOf(*sent, "data_hex"), "6f6bc3");
  EXPECT_EQ(NumberOf(*sent, "size"), 3);
}

TEST_F(Standin, TaskRunner_DeliversOnlyThroughTasksAtTheirTimes) {
  TaskHost host;
  ASSERT_EQ(host.Run(), kSuccess);
  EXPECT_EQ(standin::CallsOf<standin::RunCall>().at(0).platform_task_runner_size, 32u);
  // The last argument delays the delivery. This task is posted first and so has index 0, although
  // it is due after the one below.
  standin::SendFromDart("later", {}, false, 30);
  standin::SendFromDart("now", {}, true);
  __FlutterEngineFlushPendingTasksNow();  // harmless, and delivers nothing
  EXPECT_THAT(host.received, IsEmpty());

  // Index 1 is the message without a delay. Running it first shows that deliveries follow the
  // tasks the host runs, not the order of sending.
  const FlutterTask now = host.DueTask(1);
  ASSERT_EQ(FlutterEngineRunTask(host.engine, &now), kSuccess);
  ASSERT_EQ(host.received.size(), 1u);
  EXPECT_EQ(host.received[0].channel, "now");
  EXPECT_EQ(host.Answer(0, "a"), kSuccess);
  // Waits until the delay is over; run earlier, the task would leave a breach, and the check at
  // the end would fail.
  const FlutterTask later = host.DueTask(0);
  ASSERT_EQ(FlutterEngineRunTask(host.engine, &later), kSuccess);
  ASSERT_EQ(host.received.size(), 2u);
  EXPECT_EQ(host.received[1].channel, "later");
  host.Shutdown();
  EXPECT_THAT(standin::Breaches(), IsEmpty());
}

TEST_F(Standin, TaskRunner_BreachRecordedForEachMisuse) {
  struct Case {
    const char* what;
    std::function<void(TaskHost&)> misuse;
    std::string breach;
  };
  auto run = [](TaskHost& h, FlutterTask task) { return FlutterEngineRunTask(h.engine, &task); };
  // The loop has already started the host's engine. It has to end first, so that the spoilt
  // description is read by a new run and refused there.
  auto rerun = [](TaskHost& h, std::function<void(TaskHost&)> spoil) {
    h.Shutdown();
    spoil(h);
    EXPECT_EQ(h.Run(), kInvalidArguments);
  };
  // A case starts with a running engine and no posted tasks, so the first task it causes is number
  // 1.
  const Case cases[] = {
      {"run twice",
       [&](TaskHost& h) {
         standin::SendFromDart("c", {}, false);
         const FlutterTask task = h.DueTask(0);
         EXPECT_EQ(run(h, task), kSuccess);
         EXPECT_EQ(run(h, task), kInvalidArguments);
       },
       "FlutterEngineRunTask: task 1 run twice"},
      {"unknown task",
       [&](TaskHost& h) {
         standin::SendFromDart("c", {}, false);
         // The runner is right and the number is not; the next case turns this round. A task is
         // known just by the two together.
         EXPECT_EQ(run(h, {h.DueTask(0).runner, 7}), kInvalidArguments);
       },
       "FlutterEngineRunTask: task 7 unknown"},
      {"task of another runner",
       [&](TaskHost& h) {
         standin::SendFromDart("c", {}, false);
         EXPECT_EQ(run(h, {nullptr, h.DueTask(0).task}), kInvalidArguments);
       },
       "FlutterEngineRunTask: task 1 unknown"},
      {"off the platform thread",
       [&](TaskHost& h) {
         standin::SendFromDart("c", {}, false);
         const FlutterTask task = h.DueTask(0);
         std::thread([&] { EXPECT_EQ(run(h, task), kInvalidArguments); }).join();
         // The refused call has not delivered the message.
         EXPECT_THAT(h.received, IsEmpty());
       },
       "FlutterEngineRunTask off the platform thread"},
      {"before its target time",
       [&](TaskHost& h) {
         // The long delay keeps the target time ahead, and PostedTask takes the task without
         // waiting for it.
         standin::SendFromDart("c", {}, false, 10000);
         EXPECT_EQ(run(h, h.PostedTask(0)), kSuccess);  // run all the same
       },
       "FlutterEngineRunTask: task 1 run before its target time"},
      {"after shutdown",
       [&](TaskHost& h) {
         standin::SendFromDart("c", {}, false);
         const FlutterTask task = h.DueTask(0);
         // Kept because Shutdown clears the host's handle.
         FlutterEngine stale = h.engine;
         h.Shutdown();
         EXPECT_EQ(FlutterEngineRunTask(stale, &task), kInvalidArguments);
       },
       "FlutterEngineRunTask after shutdown"},
      {"without a task runner",
       [&](TaskHost& h) {
         h.Shutdown();
         h.args.custom_task_runners = nullptr;
         ASSERT_EQ(h.Run(), kSuccess);
         // The arguments do not matter here: without a runner the engine has posted no task that
         // could be run.
         EXPECT_EQ(run(h, {nullptr, 1}), kInvalidArguments);
       },
       "FlutterEngineRunTask without a platform task runner"},
      {"custom_task_runners size",
       [&](TaskHost& h) { rerun(h, [](TaskHost& t) { t.runners.struct_size = 8; }); },
       "FlutterEngineRun: custom_task_runners: struct_size 8, expected 16"},
      {"platform_task_runner size",
       [&](TaskHost& h) { rerun(h, [](TaskHost& t) { t.runner.struct_size = 24; }); },
       "FlutterEngineRun: platform_task_runner: struct_size 24, expected 32"},
      {"runs_task_on_current_thread false on the platform thread",
       [&](TaskHost& h) {
         h.Shutdown();
         // A default thread id belongs to no running thread, so runs_task_on_current_thread now
         // answers false wherever it is called.
         h.platform = {};
         // The engine asks during the run, on this thread, and records the wrong answer, but
         // starts all the same.
         ASSERT_EQ(h.Run(), kSuccess);
       },
       "runs_task_on_current_thread answers false on the platform thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::Reset();
    TaskHost host;
    ASSERT_EQ(host.Run(), kSuccess);
    c.misuse(host);
    EXPECT_THAT(standin::Breaches(), ElementsAre(c.breach));
  }
}

}  // namespace

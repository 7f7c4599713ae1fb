// The stand-in engine: the seven entry points of the embedder interface, checked the
// way a real engine checks them, with everything the host sends recorded and every
// breach of the contract noted instead of crashing.

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include "standin/demo_view.hpp"
#include "standin/internal.hpp"

using standin::internal::Color;
using standin::internal::DartCommand;
using standin::internal::Renderer;
using standin::internal::Scenario;

namespace standin {
// What the engine knows of one pointer device.
struct PointerDevice {
  bool added = false;
  bool down = false;  // implies added
};

struct DartMessage {
  uint64_t id = 0;
  std::string channel;
  std::vector<uint8_t> bytes;
  bool expects_response = false;
  uint64_t due_ns = 0;  // 0: at once
  // Set for the Dart side's reply to a host message: handed to the host's data callback
  // instead of its message callback.
  uint64_t reply = 0;
  FlutterDataCallback reply_callback = nullptr;
  void* reply_user_data = nullptr;
};

// A delivery posted to the host's platform task runner, waiting for FlutterEngineRunTask.
struct PostedTask {
  uint64_t target_ns = 0;
  DartMessage message;
};
}  // namespace standin

// The handle of the host's platform task runner, as the engine hands it back in tasks.
struct FlutterTaskRunnerOpaque {
  char unused = 0;
};

// An engine instance. Never freed: a stale handle must stay safe to look up.
struct FlutterEngineOpaque {
  std::thread::id platform_thread;
  void* user_data = nullptr;
  FlutterPlatformMessageCallback on_message = nullptr;
  bool shut_down = false;
  std::map<int32_t, standin::PointerDevice> pointers;  // guarded by the state's lock
  size_t last_pointer_timestamp = 0;                   // the state's lock

  // Touched only on the platform thread inside the flush, or on |task_poster| with a
  // platform task runner.
  std::vector<DartCommand> first_send;
  std::unique_ptr<standin::internal::ControlFile> control;
  // The host's flushes, for the shutdown line: how often its main loop came round, how
  // long it was away each time, and when the longest absence ended (monotonic clock).
  uint64_t flushes = 0;
  std::chrono::steady_clock::time_point last_flush;
  int64_t longest_flush_gap_us = 0;
  int64_t longest_flush_gap_end_us = 0;
  std::vector<uint32_t> flush_gaps_us;

  // The host's platform task runner (copied at Run), when it gave one: then every delivery
  // is a task, posted from |task_poster|, the engine's own thread.
  std::optional<FlutterTaskRunnerDescription> platform_runner;
  FlutterTaskRunnerOpaque runner_handle;
  std::map<uint64_t, standin::PostedTask> tasks;  // posted, not yet run; the state's lock
  uint64_t next_task = 1;                         // the state's lock
  bool stop_posting = false;                      // the state's lock
  std::thread task_poster;

  Renderer renderer;
};

// A reply handle. Its state lives in the table of handles; the object only gives the
// handle an address of its own, and is never freed so that a second answer is safe.
struct FlutterPlatformMessageResponseHandle {
  uint64_t id = 0;
};

namespace standin {

namespace {

constexpr Color kDefaultBackground = {0.1f, 0.12f, 0.15f};

// How far past the renderer configuration a newer engine may read: the host's buffer
// must be at least 256 bytes.
constexpr size_t kRendererTail = 256 - sizeof(FlutterRendererConfig);

// The pointer event of the interface's first version, without device_kind and buttons.
constexpr size_t kPointerEventSizeV1 = offsetof(FlutterPointerEvent, device_kind);

struct Pending {
  uint64_t id = 0;
  const FlutterEngineOpaque* engine = nullptr;
  bool answered = false;
};

// A reply handle the host made for a message of its own.
struct HostHandle {
  const FlutterEngineOpaque* engine = nullptr;
  FlutterDataCallback callback = nullptr;
  void* user_data = nullptr;
  bool sent = false;  // used in a message
  bool released = false;
};

// Everything the stand-in knows, behind one lock that is held only to read or update
// these tables (and to append a line to the record file, so the file keeps the order).
// Made once and never destroyed: the render thread and leaked handles may outlive
// static destruction.
struct State {
  std::mutex mutex;
  std::condition_variable outgoing_added;  // tells the task poster of SendFromDart

  int32_t run_result = 0;
  bool null_handle = false;

  // Lists: in a long run they hold hundreds of thousands of entries. A vector's growth
  // moves them all inside one host call, holding the host's thread and this lock for up
  // to a few hundred milliseconds; a deque's copies an index of them all (tens of ms).
  std::list<HostCall> calls;
  std::vector<std::string> breaches;
  std::list<Frame> frames;
  std::map<uint64_t, std::vector<uint8_t>> responses;
  FILE* record = nullptr;
  // Lines of the AOT calls made before FlutterEngineRun opened the record file.
  std::vector<std::string> before_record;

  std::vector<std::unique_ptr<FlutterEngineOpaque>> engines;
  FlutterEngineOpaque* running = nullptr;
  FlutterEngineOpaque* latest = nullptr;  // the last engine started since Reset

  std::deque<DartMessage> outgoing;
  uint64_t next_id = 1;
  std::map<const FlutterPlatformMessageResponseHandle*, Pending> handles;
  std::vector<std::unique_ptr<FlutterPlatformMessageResponseHandle>> handle_objects;

  std::map<const FlutterPlatformMessageResponseHandle*, HostHandle> host_handles;
  uint64_t next_reply = 1;
  internal::DartSide dart;
  // What the Dart side does with the host's answer to a message of its own, by id.
  std::map<uint64_t, std::function<void(const std::vector<uint8_t>&,
                                        std::vector<internal::DartReaction>&)>>
      on_response;
};

State& TheState() {
  static State* s = new State;
  return *s;
}

// The helpers below run with |s.mutex| held.

void write_line(State& s, const std::string& line) {
  if (s.record == nullptr) return;
  std::fputs(line.c_str(), s.record);
  std::fflush(s.record);  // tests poll the file while the host runs
}

void Record(State& s, HostCall call) {
  internal::TheDemoView().Observe(call.call);
  write_line(s, internal::RecordLine(call));
  s.calls.push_back(std::move(call));
}

void Breach(State& s, std::string what) {
  write_line(s, internal::BreachLine(what));
  s.breaches.push_back(std::move(what));
}

void OpenRecord(State& s, const std::filesystem::path& path) {
  if (s.record != nullptr) std::fclose(s.record);
  s.record = nullptr;
  if (path.empty()) return;
#if defined(_WIN32)
  s.record = _wfopen(path.c_str(), L"wb");  // the narrow one reads the ANSI code page
#else
  s.record = std::fopen(path.c_str(), "wb");
#endif
  if (s.record == nullptr) {
    std::fprintf(stderr, "flutter_engine (stand-in): cannot write %s\n",
                 internal::Utf8Of(path).c_str());
  }
  for (const std::string& line : s.before_record) write_line(s, line);
  s.before_record.clear();
}

bool OnPlatformThread(const FlutterEngineOpaque* e) {
  return std::this_thread::get_id() == e->platform_thread;
}

// Whether the call came on the platform thread; a breach when not: a debug engine
// aborts on such a call (replies: our own rule, stricter than the engine).
bool CheckPlatformThread(State& s, const FlutterEngineOpaque* e, const std::string& call) {
  if (OnPlatformThread(e)) return true;
  Breach(s, call + " off the platform thread");
  return false;
}

const char* PhaseName(int32_t phase) {
  static const char* const kNames[] = {"cancel", "up", "down", "move", "add", "remove", "hover"};
  return phase >= 0 && phase <= kHover ? kNames[phase] : "unknown phase";
}

// A mouse event's buttons must agree with its phase: the engine derives the buttons'
// changes from them, and a framework sees a press without a button, or a hover while
// one is held.
void CheckMouseButtons(State& s, const PointerRecord& event) {
  if (event.device_kind != kFlutterPointerDeviceKindMouse) return;
  const char* wrong = nullptr;
  switch (event.phase) {
    case kDown:
    case kMove:
      if (event.buttons == 0) wrong = "no button";
      break;
    case kHover:
    case kUp:
      if (event.buttons != 0) wrong = "a button held";
      break;
    default:
      break;
  }
  if (wrong == nullptr) return;
  Breach(s, std::string("FlutterEngineSendPointerEvent: mouse ") + PhaseName(event.phase) +
                " of device " + std::to_string(event.device) + " with " + wrong + " (buttons " +
                std::to_string(event.buttons) + ")");
}

// Checks |event| against its device's state as a debug engine does, which aborts where
// this records a breach. After a breach the state is the one the event implies, so that
// one mistake of the host is reported once.
void TrackPointer(State& s, std::map<int32_t, PointerDevice>& devices, const PointerRecord& event) {
  PointerDevice& device = devices[event.device];
  // Signals carry a phase the engine does not look at; it adds the device if need be.
  if (event.signal_kind != kFlutterPointerSignalKindNone) {
    device.added = true;
    return;
  }
  const auto breach = [&](const char* state) {
    Breach(s, std::string("FlutterEngineSendPointerEvent: ") + PhaseName(event.phase) +
                  " of device " + std::to_string(event.device) + ", which " + state);
  };
  switch (event.phase) {
    case kAdd:
      if (device.added) breach("is already added");
      device = {true, false};
      break;
    case kRemove:  // a remove while down is preceded by a cancel the engine makes
      if (!device.added) breach("is not added");
      device = {false, false};
      break;
    case kHover:  // an add is made first if need be
      if (device.down) breach("is down");
      device = {true, false};
      break;
    case kDown:  // an add is made first if need be
      if (device.down) breach("is already down");
      device = {true, true};
      break;
    case kMove:
      if (!device.down) breach("is not down");
      device = {true, true};
      break;
    case kUp:
    case kCancel:
      if (!device.down) breach("is not down");
      device = {true, false};
      break;
    default:
      Breach(s, "FlutterEngineSendPointerEvent: unknown phase " + std::to_string(event.phase));
      return;
  }
  CheckMouseButtons(s, event);
}

// Pointer timestamps are the monotonic clock's microseconds, which is also the clock this
// reads: a stamp ahead of it, far behind it or behind the last one came from another
// clock (the wall clock, a clock of the host's own) or was made up. After a breach the
// sequence goes on from the last stamp of this clock, so one mistake is reported once.
void CheckTimestamp(State& s, size_t& last, size_t timestamp) {
  const size_t now = static_cast<size_t>(internal::NowNanos() / 1000);
  constexpr size_t kLate = 60 * 1000 * 1000;
  const std::string what =
      "FlutterEngineSendPointerEvent: timestamp " + std::to_string(timestamp) + " ";
  if (timestamp > now) {
    Breach(s, what + "is ahead of the monotonic clock (" + std::to_string(now) + " us)");
    return;
  }
  if (now - timestamp > kLate) {
    Breach(s,
           what + "is more than 60 s behind the monotonic clock (" + std::to_string(now) + " us)");
    return;
  }
  if (timestamp < last) {
    Breach(s, what + "goes back from the last event's " + std::to_string(last));
  }
  last = timestamp;
}

// Overwrites a buffer the host must no longer read, before it is freed: a host that
// kept a pointer reads the pattern (or, under AddressSanitizer, freed memory).
void Poison(void* p, size_t n) {
  // Through a volatile pointer: a plain store before a free is dropped by the compiler.
  auto* bytes = static_cast<volatile unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) bytes[i] = 0xdb;
}

void ReportFault(const std::string& what) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  Breach(s, what);
}

// The struct_size of the project arguments: the first version's, or, for an engine that
// runs AOT code, up to aot_data as well.
bool KnownProjectArgsSize(size_t size) {
#ifdef TARNEX_STANDIN_AOT
  if (size == sizeof(FlutterProjectArgsWithAOTData)) return true;
#endif
  return size == sizeof(FlutterProjectArgs);
}

// The engine behind |engine| if the call may go on; otherwise the breach is recorded.
FlutterEngineOpaque* Admit(State& s, FlutterEngine engine, const char* call) {
  const auto known = std::find_if(s.engines.begin(), s.engines.end(),
                                  [&](const auto& e) { return e.get() == engine; });
  if (known == s.engines.end()) {
    Breach(s, std::string(call) + " with an unknown engine handle");
    return nullptr;
  }
  if ((*known)->shut_down) {
    Breach(s, std::string(call) + " after shutdown");
    return nullptr;
  }
  return known->get();
}

bool SizeIs(State& s, const char* call, size_t got, size_t want) {
  if (got == want) return true;
  Breach(s, std::string(call) + ": struct_size " + std::to_string(got) + ", expected " +
                std::to_string(want));
  return false;
}

uint64_t TakeId(State& s, std::optional<uint64_t> chosen) {
  const uint64_t id = chosen.value_or(s.next_id);
  s.next_id = std::max(s.next_id, id + 1);
  return id;
}

std::optional<std::string> OptionalString(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

RunCall ReadRun(size_t version, const FlutterRendererConfig* config,
                const FlutterProjectArgs* args) {
  RunCall c;
  c.version = version;
  if (config != nullptr) {
    c.renderer_type = static_cast<int32_t>(config->type);
    if (config->type == kOpenGL) c.open_gl_size = config->open_gl.struct_size;
    const auto* tail = reinterpret_cast<const unsigned char*>(config) + sizeof *config;
    c.renderer_tail_zero =
        std::all_of(tail, tail + kRendererTail, [](unsigned char b) { return b == 0; });
  }
  if (args == nullptr) return c;
  c.project_args_size = args->struct_size;
  if (!KnownProjectArgsSize(args->struct_size)) return c;
  c.argc = args->command_line_argc;
  c.argv_null = args->command_line_argv == nullptr;
  if (!c.argv_null) {
    for (int i = 0; i < c.argc; ++i) c.argv.push_back(OptionalString(args->command_line_argv[i]));
  }
  c.assets_path = OptionalString(args->assets_path);
  c.icu_data_path = OptionalString(args->icu_data_path);
  if (const FlutterCustomTaskRunners* runners = args->custom_task_runners) {
    c.custom_task_runners_size = runners->struct_size;
    if (runners->struct_size == sizeof(FlutterCustomTaskRunners) &&
        runners->platform_task_runner != nullptr) {
      c.platform_task_runner_size = runners->platform_task_runner->struct_size;
    }
  }
  return c;
}

// What a real engine refuses before it starts.
FlutterEngineResult CheckRun(const RunCall& c, const FlutterRendererConfig* config,
                             const FlutterProjectArgs* args, FlutterEngine* engine_out) {
  if (c.version != FLUTTER_ENGINE_VERSION) return kInvalidLibraryVersion;
  if (config == nullptr || args == nullptr || engine_out == nullptr) return kInvalidArguments;
  if (config->type != kOpenGL || c.open_gl_size != sizeof(FlutterOpenGLRendererConfig)) {
    return kInvalidArguments;
  }
  if (!KnownProjectArgsSize(c.project_args_size)) return kInvalidArguments;
  const FlutterOpenGLRendererConfig& gl = config->open_gl;
  if (gl.make_current == nullptr || gl.clear_current == nullptr || gl.present == nullptr ||
      gl.fbo_callback == nullptr || gl.gl_proc_resolver == nullptr) {
    return kInvalidArguments;
  }
  if (!c.assets_path || !c.icu_data_path) return kInvalidArguments;
  if (c.argc < 0 || (c.argc > 0 && c.argv_null)) return kInvalidArguments;
#ifndef TARNEX_STANDIN_WITHOUT_TASK_RUNNERS
  if (c.custom_task_runners_size != 0) {
    if (c.custom_task_runners_size != sizeof(FlutterCustomTaskRunners)) return kInvalidArguments;
    if (c.platform_task_runner_size != 0) {
      if (c.platform_task_runner_size != sizeof(FlutterTaskRunnerDescription)) {
        return kInvalidArguments;
      }
      const FlutterTaskRunnerDescription& runner = *args->custom_task_runners->platform_task_runner;
      if (runner.post_task == nullptr || runner.runs_task_on_current_thread == nullptr) {
        return kInvalidArguments;
      }
    }
  }
#endif
  return kSuccess;
}

void OnFrame(size_t width, size_t height, uint32_t fbo, bool drawn, std::optional<DrawnView> view) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  Frame f{static_cast<int>(s.frames.size()) + 1, width, height, fbo, drawn, std::move(view)};
  write_line(s, internal::FrameLine(f));
  s.frames.push_back(std::move(f));
}

// Appends |commands| to the outgoing messages, each due its delay from now.
void Enqueue(State& s, std::vector<DartCommand>& commands) {
  const uint64_t now = internal::NowNanos();
  for (DartCommand& c : commands) {
    const uint64_t id = TakeId(s, c.id);
    const uint64_t due = c.delay_ms > 0 ? now + uint64_t{c.delay_ms} * 1000000 : 0;
    s.outgoing.push_back({id, std::move(c.channel), std::move(c.bytes), c.expects_response, due});
  }
  commands.clear();
}

// Queues what the Dart side sends in reaction to the host, in order, each due its delay.
void EnqueueReactions(State& s, std::vector<internal::DartReaction>& reactions) {
  if (reactions.empty()) return;
  // The live demo shows the field as the Dart side now holds it.
  const internal::FieldState& field = s.dart.Field();
  internal::TheDemoView().ObserveField(field.text, field.base, field.extent);
  std::vector<DartCommand> commands;
  for (internal::DartReaction& r : reactions) {
    DartCommand c;
    c.id = TakeId(s, std::nullopt);
    c.channel = std::move(r.channel);
    c.bytes = std::move(r.bytes);
    c.delay_ms = r.delay_ms;
    if (r.on_response) s.on_response[*c.id] = std::move(r.on_response);
    commands.push_back(std::move(c));
  }
  reactions.clear();
  Enqueue(s, commands);
  s.outgoing_added.notify_all();
}

// Gives |m| its reply handle, if it expects one, and records its delivery, which must
// follow at once. With |s.mutex| held.
const FlutterPlatformMessageResponseHandle* Hand(State& s, FlutterEngineOpaque* e,
                                                 const DartMessage& m) {
  if (m.reply != 0) {
    Record(s, {true, ReplyCall{m.reply, m.channel, m.bytes}});
    return nullptr;
  }
  s.dart.OnDelivered(m.channel, m.bytes);
  internal::TheDemoView().ObserveDelivered(m.channel, m.bytes);
  const FlutterPlatformMessageResponseHandle* handle = nullptr;
  if (m.expects_response && e->on_message != nullptr) {
    s.handle_objects.push_back(std::make_unique<FlutterPlatformMessageResponseHandle>());
    s.handle_objects.back()->id = m.id;
    handle = s.handle_objects.back().get();
    s.handles[handle] = {m.id, e, false};
  }
  write_line(s, internal::DeliverLine(m.id, m.channel, m.bytes, handle != nullptr, m.due_ns));
  return handle;
}

// Hands one message to the host. The message, its channel and its bytes are the
// host's to read only during the callback: each sits in a buffer of its own that is
// poisoned and freed as soon as the callback returns.
void Deliver(FlutterEngineOpaque* e, const DartMessage& m,
             const FlutterPlatformMessageResponseHandle* handle) {
  if (m.reply != 0) {
    // The reply's bytes, too, are the host's only during the callback.
    auto bytes = std::make_unique<uint8_t[]>(std::max<size_t>(m.bytes.size(), 1));
    if (!m.bytes.empty()) std::memcpy(bytes.get(), m.bytes.data(), m.bytes.size());
    try {
      m.reply_callback(bytes.get(), m.bytes.size(), m.reply_user_data);
    } catch (...) {
      ReportFault("data_callback threw an exception (reply " + std::to_string(m.reply) + ")");
    }
    Poison(bytes.get(), std::max<size_t>(m.bytes.size(), 1));
    return;
  }
  const size_t channel_size = m.channel.size() + 1;
  const size_t size = m.bytes.size();
  auto channel = std::make_unique<char[]>(channel_size);
  std::memcpy(channel.get(), m.channel.c_str(), channel_size);
  auto bytes = std::make_unique<uint8_t[]>(std::max<size_t>(size, 1));  // never null
  if (size > 0) std::memcpy(bytes.get(), m.bytes.data(), size);
  auto message = std::make_unique<FlutterPlatformMessage>(FlutterPlatformMessage{
      sizeof(FlutterPlatformMessage), channel.get(), bytes.get(), size, handle});
  try {
    e->on_message(message.get(), e->user_data);
  } catch (...) {
    // C cannot unwind; a C++ host that lets an exception out has a bug the tests must see.
    ReportFault("platform_message_callback threw an exception (message " + std::to_string(m.id) +
                ")");
  }
  Poison(message.get(), sizeof(FlutterPlatformMessage));
  Poison(channel.get(), channel_size);
  Poison(bytes.get(), std::max<size_t>(size, 1));
}

// The engine's own thread with a platform task runner: reads what the Dart side sends
// (the scenario, the control file, SendFromDart) and posts each message as a task due
// at its time, as a real engine posts from its UI thread.
void PostTasks(FlutterEngineOpaque* e) {
  State& s = TheState();
  const FlutterTaskRunnerDescription runner = *e->platform_runner;
  if (runner.runs_task_on_current_thread(runner.user_data)) {
    ReportFault("runs_task_on_current_thread answers true off the platform thread");
  }
  std::vector<DartCommand> commands = std::move(e->first_send);
  for (;;) {
    if (e->control != nullptr) {
      for (DartCommand& c : e->control->Poll()) commands.push_back(std::move(c));
    }
    std::vector<std::pair<uint64_t, uint64_t>> posts;  // task, target time
    {
      std::unique_lock lock(s.mutex);
      Enqueue(s, commands);
      for (DartMessage& m : s.outgoing) {
        const uint64_t task = e->next_task++;
        const uint64_t target = m.due_ns != 0 ? m.due_ns : internal::NowNanos();
        posts.emplace_back(task, target);
        e->tasks[task] = {target, std::move(m)};
      }
      s.outgoing.clear();
    }
    // Without the lock: the host may run the task before post_task returns.
    for (const auto& [task, target] : posts) {
      runner.post_task(FlutterTask{&e->runner_handle, task}, target, runner.user_data);
    }
    std::unique_lock lock(s.mutex);
    const auto woken = [&] { return e->stop_posting || !s.outgoing.empty(); };
    // The control file has no way to say it grew: it is looked at every 10 ms.
    if (e->control != nullptr) {
      s.outgoing_added.wait_for(lock, std::chrono::milliseconds(10), woken);
    } else {
      s.outgoing_added.wait(lock, woken);
    }
    if (e->stop_posting) return;
  }
}

// Stops |e|'s task poster, if it has one; no task is posted after it returns. Tasks not
// yet run are dropped. Not with |s.mutex| held.
void StopPosting(State& s, FlutterEngineOpaque* e) {
  {
    std::lock_guard lock(s.mutex);
    e->stop_posting = true;
    e->tasks.clear();
  }
  s.outgoing_added.notify_all();
  if (e->task_poster.joinable()) e->task_poster.join();
}

void StopRunning(State& s) {
  FlutterEngineOpaque* e;
  {
    std::lock_guard lock(s.mutex);
    e = s.running;
    if (e == nullptr) return;
    e->shut_down = true;
    s.running = nullptr;
  }
  // Joined outside the lock: a frame in flight takes it to record itself.
  StopPosting(s, e);
  e->renderer.Stop();
}

}  // namespace

namespace internal {

// FlutterEngineCreateAOTData comes before the run that names the record file: its lines
// wait for it.
void WriteRecordLine(const std::string& line) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  if (s.record == nullptr) {
    s.before_record.push_back(line);
  } else {
    write_line(s, line);
  }
}

void ReportBreach(const std::string& what) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  if (s.record == nullptr) s.before_record.push_back(BreachLine(what));
  Breach(s, what);
}

}  // namespace internal

void Reset() {
  State& s = TheState();
  StopRunning(s);
  std::lock_guard lock(s.mutex);
  s.run_result = 0;
  s.null_handle = false;
  s.calls.clear();
  s.breaches.clear();
  s.frames.clear();
  s.responses.clear();
  OpenRecord(s, {});
  s.before_record.clear();
  s.latest = nullptr;
  s.outgoing.clear();
  s.next_id = 1;
  s.handles.clear();  // older handles become unknown; their objects stay allocated
  s.host_handles.clear();
  s.next_reply = 1;
  s.dart.Configure({});
  s.on_response.clear();
}

void SetRunBehaviour(int32_t result, bool null_handle) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.run_result = result;
  s.null_handle = null_handle;
}

uint64_t SendFromDart(std::string channel, std::vector<uint8_t> bytes, bool expects_response,
                      uint32_t delay_ms) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  const uint64_t id = TakeId(s, std::nullopt);
  const uint64_t due = delay_ms > 0 ? internal::NowNanos() + uint64_t{delay_ms} * 1000000 : 0;
  s.outgoing.push_back({id, std::move(channel), std::move(bytes), expects_response, due});
  s.outgoing_added.notify_all();
  return id;
}

void SetDartReplies(const std::string& key_mode, uint32_t key_delay_ms, bool escape_handled,
                    std::vector<std::pair<std::string, std::vector<uint8_t>>> replies) {
  internal::DartSideSettings settings;
  settings.keys = key_mode == "today"   ? internal::KeyReplies::kToday
                  : key_mode == "late"  ? internal::KeyReplies::kLate
                  : key_mode == "never" ? internal::KeyReplies::kNever
                                        : internal::KeyReplies::kLegacy;
  settings.key_delay_ms = key_delay_ms;
  settings.escape_handled = escape_handled;
  for (auto& [channel, bytes] : replies) settings.replies[channel] = std::move(bytes);
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  s.dart.Configure(std::move(settings));
}

DartField DartTextField() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  const internal::FieldState& f = s.dart.Field();
  return {f.focused, f.text, f.base, f.extent};
}

std::vector<HostCall> Calls() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return {s.calls.begin(), s.calls.end()};
}

std::vector<std::string> Breaches() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return s.breaches;
}

std::optional<std::vector<uint8_t>> ResponseTo(uint64_t id) {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  const auto it = s.responses.find(id);
  if (it == s.responses.end()) return std::nullopt;
  return it->second;
}

std::vector<Frame> Frames() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return {s.frames.begin(), s.frames.end()};
}

int FramesPresented() {
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.frames.size());
}

}  // namespace standin

using standin::State;
using standin::TheState;

extern "C" {

FlutterEngineResult FlutterEngineRun(size_t version, const FlutterRendererConfig* config,
                                     const FlutterProjectArgs* args, void* user_data,
                                     FlutterEngine* engine_out) {
  standin::RunCall call = standin::ReadRun(version, config, args);
  FlutterEngineResult result = standin::CheckRun(call, config, args, engine_out);
#ifdef TARNEX_STANDIN_AOT
  if (result == kSuccess) result = standin::internal::CheckAotRun(*args, call.aot.emplace());
#endif

  Scenario scenario;
  if (result == kSuccess && !call.assets_path->empty()) {
    const std::string err = standin::internal::LoadScenario(
        standin::internal::PathFromUtf8(*call.assets_path), scenario);
    if (!err.empty()) {
      std::fprintf(stderr, "flutter_engine (stand-in): %s\n", err.c_str());
      result = kInternalInconsistency;
    }
  }

  State& s = TheState();
  bool null_handle = false;
  {
    std::lock_guard lock(s.mutex);
    if (result == kSuccess && !call.renderer_tail_zero) {
      standin::Breach(s, "FlutterEngineRun: renderer configuration not followed by " +
                             std::to_string(standin::kRendererTail) + " zero bytes");
    }
#ifdef TARNEX_STANDIN_WITHOUT_TASK_RUNNERS
    if (call.custom_task_runners_size != 0) {
      standin::Breach(s,
                      "FlutterEngineRun: custom_task_runners given to an engine without "
                      "FlutterEngineRunTask");
    }
#else
    if (call.custom_task_runners_size != 0 &&
        standin::SizeIs(s, "FlutterEngineRun: custom_task_runners", call.custom_task_runners_size,
                        sizeof(FlutterCustomTaskRunners)) &&
        call.platform_task_runner_size != 0) {
      standin::SizeIs(s, "FlutterEngineRun: platform_task_runner", call.platform_task_runner_size,
                      sizeof(FlutterTaskRunnerDescription));
    }
#endif
    if (result == kSuccess && s.running != nullptr) {
      standin::Breach(s, "FlutterEngineRun while another engine runs");
      result = kInternalInconsistency;
    }
    if (result == kSuccess) {
      result =
          static_cast<FlutterEngineResult>(s.run_result != 0 ? s.run_result : scenario.run_result);
      null_handle = s.null_handle || scenario.null_handle;
      standin::OpenRecord(s, scenario.record);
      if (scenario.dart) s.dart.Configure(std::move(*scenario.dart));
    }
    call.result = result;
    standin::Record(s, {true, std::move(call)});
  }
  if (result != kSuccess) return result;
  if (null_handle) {
    *engine_out = nullptr;
    return kSuccess;
  }

  auto engine = std::make_unique<FlutterEngineOpaque>();
  FlutterEngineOpaque* e = engine.get();
  e->platform_thread = std::this_thread::get_id();
  e->user_data = user_data;
  e->on_message = args->platform_message_callback;
  e->first_send = std::move(scenario.send);
  if (!scenario.control.empty()) {
    e->control = std::make_unique<standin::internal::ControlFile>(scenario.control);
  }
#ifndef TARNEX_STANDIN_WITHOUT_TASK_RUNNERS
  if (call.platform_task_runner_size != 0) {
    e->platform_runner = *args->custom_task_runners->platform_task_runner;
    if (!e->platform_runner->runs_task_on_current_thread(e->platform_runner->user_data)) {
      standin::ReportFault("runs_task_on_current_thread answers false on the platform thread");
    }
  }
#endif
  {
    std::lock_guard lock(s.mutex);
    s.engines.push_back(std::move(engine));
    s.running = e;
    s.latest = e;
  }
  e->renderer.Start(config->open_gl, user_data,
                    scenario.clear_color.value_or(standin::kDefaultBackground), standin::OnFrame,
                    standin::ReportFault,
                    scenario.demo_view ? &standin::internal::TheDemoView() : nullptr);
  if (e->platform_runner) e->task_poster = std::thread(standin::PostTasks, e);
#ifdef TARNEX_STANDIN_AOT
  standin::internal::AotEngineRuns(*args, e);
#endif
  *engine_out = e;
  return kSuccess;
}

FlutterEngineResult FlutterEngineShutdown(FlutterEngine engine) {
  State& s = TheState();
  FlutterEngineOpaque* e;
  bool platform_thread;
  {
    std::lock_guard lock(s.mutex);
    e = standin::Admit(s, engine, "FlutterEngineShutdown");
    if (e == nullptr) return kInvalidArguments;
    platform_thread = standin::OnPlatformThread(e);
    e->shut_down = true;
    if (s.running == e) s.running = nullptr;
  }
  standin::StopPosting(s, e);
  e->renderer.Stop();
#ifdef TARNEX_STANDIN_AOT
  standin::internal::AotEngineShutDown(e);
#endif

  std::lock_guard lock(s.mutex);
  standin::ShutdownCall call;
  for (const auto& [handle, pending] : s.handles) {
    if (pending.engine == e && !pending.answered) call.unanswered.push_back(pending.id);
  }
  std::sort(call.unanswered.begin(), call.unanswered.end());
  for (auto& [handle, host] : s.host_handles) {
    if (host.engine == e && !host.released) {
      standin::Breach(s, "a response handle of the host never released");
      host.released = true;
    }
  }
  // Its handle is freed with the engine; the Dart side's future waits for ever.
  for (uint64_t id : call.unanswered) {
    standin::Breach(s, "message " + std::to_string(id) + " unanswered at shutdown");
  }
  // The file's line also carries the flush figures (the in-process record does not).
  standin::HostCall host_call{platform_thread, std::move(call)};
  std::string line = standin::internal::RecordLine(host_call);
  // The gaps' median and 99th percentile (0 without gaps).
  auto percentile = [gaps = e->flush_gaps_us](size_t p) mutable -> uint32_t {
    if (gaps.empty()) return 0;
    auto at = gaps.begin() + static_cast<long>((gaps.size() - 1) * p / 100);
    std::nth_element(gaps.begin(), at, gaps.end());
    return *at;
  };
  line.insert(line.size() - 2,
              ",\"flushes\":" + std::to_string(e->flushes) +
                  ",\"flush_gap_p50_us\":" + std::to_string(percentile(50)) +
                  ",\"flush_gap_p99_us\":" + std::to_string(percentile(99)) +
                  ",\"longest_flush_gap_us\":" + std::to_string(e->longest_flush_gap_us) +
                  ",\"longest_flush_gap_end_us\":" + std::to_string(e->longest_flush_gap_end_us));
  standin::internal::TheDemoView().Observe(host_call.call);
  standin::write_line(s, line);
  s.calls.push_back(std::move(host_call));
  return kSuccess;
}

FlutterEngineResult FlutterEngineSendWindowMetricsEvent(FlutterEngine engine,
                                                        const FlutterWindowMetricsEvent* event) {
  static const char* const kCall = "FlutterEngineSendWindowMetricsEvent";
  State& s = TheState();
  FlutterEngineOpaque* e;
  standin::MetricsCall call;
  {
    std::lock_guard lock(s.mutex);
    e = standin::Admit(s, engine, kCall);
    if (e == nullptr) return kInvalidArguments;
    if (event == nullptr) {
      standin::Breach(s, std::string(kCall) + ": null event");
      return kInvalidArguments;
    }
    const bool platform_thread = standin::CheckPlatformThread(s, e, kCall);
    call.struct_size = event->struct_size;
    bool valid = standin::SizeIs(s, kCall, call.struct_size, sizeof(FlutterWindowMetricsEvent));
    if (valid) {
      call.width = event->width;
      call.height = event->height;
      call.pixel_ratio = event->pixel_ratio;
      // The engine refuses a ratio not above 0; NaN and infinities pass its test and
      // then break the framework's layout, so they are refused here as well.
      if (!(std::isfinite(call.pixel_ratio) && call.pixel_ratio > 0)) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%g", call.pixel_ratio);
        standin::Breach(s, std::string(kCall) + ": pixel_ratio " + ratio +
                               ", expected a finite number above 0");
        valid = false;
      }
    }
    standin::Record(s, {platform_thread, call});
    if (!valid) return kInvalidArguments;
  }
  e->renderer.RequestFrame(call.width, call.height);
  return kSuccess;
}

FlutterEngineResult FlutterEngineSendPointerEvent(FlutterEngine engine,
                                                  const FlutterPointerEvent* events,
                                                  size_t events_count) {
  static const char* const kCall = "FlutterEngineSendPointerEvent";
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  FlutterEngineOpaque* e = standin::Admit(s, engine, kCall);
  if (e == nullptr) return kInvalidArguments;
  if (events == nullptr && events_count > 0) {
    standin::Breach(s, std::string(kCall) + ": null events");
    return kInvalidArguments;
  }
  const bool platform_thread = standin::CheckPlatformThread(s, e, kCall);
  standin::PointerCall call;
  call.count = events_count;
  bool sized = true;
  // Events follow each other at their own struct_size, as the engine steps through them:
  // an older host's array has 64-byte elements.
  const auto* at = reinterpret_cast<const unsigned char*>(events);
  for (size_t i = 0; i < events_count && sized; ++i) {
    FlutterPointerEvent in{};
    std::memcpy(&in.struct_size, at, sizeof in.struct_size);
    standin::PointerRecord r;
    r.struct_size = in.struct_size;
    sized = r.struct_size == standin::kPointerEventSizeV1 || r.struct_size == sizeof in;
    if (!sized) {
      standin::Breach(s, std::string(kCall) + ": struct_size " + std::to_string(r.struct_size) +
                             ", expected " + std::to_string(standin::kPointerEventSizeV1) +
                             " or " + std::to_string(sizeof in));
    } else {
      // The later members only when the size covers them.
      std::memcpy(&in, at, r.struct_size);
      at += r.struct_size;
      r.phase = static_cast<int32_t>(in.phase);
      r.timestamp = in.timestamp;
      r.x = in.x;
      r.y = in.y;
      r.device = in.device;
      r.signal_kind = static_cast<int32_t>(in.signal_kind);
      r.scroll_delta_x = in.scroll_delta_x;
      r.scroll_delta_y = in.scroll_delta_y;
      r.device_kind = static_cast<int32_t>(in.device_kind);
      r.buttons = in.buttons;
      standin::TrackPointer(s, e->pointers, r);
      standin::CheckTimestamp(s, e->last_pointer_timestamp, r.timestamp);
    }
    call.events.push_back(r);
  }
  standin::Record(s, {platform_thread, std::move(call)});
  return sized ? kSuccess : kInvalidArguments;
}

FlutterEngineResult FlutterEngineSendPlatformMessage(FlutterEngine engine,
                                                     const FlutterPlatformMessage* message) {
  static const char* const kCall = "FlutterEngineSendPlatformMessage";
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  FlutterEngineOpaque* e = standin::Admit(s, engine, kCall);
  if (e == nullptr) return kInvalidArguments;
  if (message == nullptr) {
    standin::Breach(s, std::string(kCall) + ": null message");
    return kInvalidArguments;
  }
  const bool platform_thread = standin::CheckPlatformThread(s, e, kCall);
  standin::MessageCall call;
  call.struct_size = message->struct_size;
  if (!standin::SizeIs(s, kCall, call.struct_size, sizeof(FlutterPlatformMessage))) {
    standin::Record(s, {platform_thread, std::move(call)});
    return kInvalidArguments;
  }
  if (message->channel == nullptr || (message->message == nullptr && message->message_size > 0)) {
    standin::Breach(s, std::string(kCall) + ": null channel or data");
    return kInvalidArguments;
  }
  call.channel = message->channel;
  call.data_null = message->message == nullptr;
  call.size = message->message_size;
  if (!call.data_null) call.data.assign(message->message, message->message + message->message_size);
  call.response_handle_null = message->response_handle == nullptr;
  standin::HostHandle* host = nullptr;
  if (!call.response_handle_null) {
    const auto it = s.host_handles.find(message->response_handle);
    if (it == s.host_handles.end() || it->second.engine != e) {
      standin::Breach(s, std::string(kCall) + ": unknown response handle");
      return kInvalidArguments;
    }
    host = &it->second;
    if (host->released) {
      standin::Breach(s, std::string(kCall) + ": response handle used after its release");
      return kInvalidArguments;
    }
    if (host->sent) {
      standin::Breach(s, std::string(kCall) + ": response handle used in more than one message");
      return kInvalidArguments;
    }
    host->sent = true;
    call.reply = s.next_reply++;
  }
  std::vector<standin::internal::DartReaction> reactions;
  const auto reply = s.dart.OnHostMessage(call.channel, call.data, reactions);
  const std::string channel = call.channel;
  const uint64_t reply_number = call.reply;
  standin::Record(s, {platform_thread, std::move(call)});
  standin::EnqueueReactions(s, reactions);
  if (host != nullptr && reply) {
    // Answered on the platform thread, as the engine answers: in a later flush or task.
    const uint64_t now = standin::internal::NowNanos();
    standin::DartMessage m;
    m.channel = channel;
    m.bytes = reply->bytes;
    m.due_ns = reply->delay_ms > 0 ? now + uint64_t{reply->delay_ms} * 1000000 : 0;
    m.reply = reply_number;
    m.reply_callback = host->callback;
    m.reply_user_data = host->user_data;
    s.outgoing.push_back(std::move(m));
    s.outgoing_added.notify_all();
  }
  return kSuccess;
}

#ifndef TARNEX_STANDIN_WITHOUT_RESPONSE_HANDLES

FlutterEngineResult FlutterPlatformMessageCreateResponseHandle(
    FlutterEngine engine, FlutterDataCallback data_callback, void* user_data,
    FlutterPlatformMessageResponseHandle** response_out) {
  static const char* const kCall = "FlutterPlatformMessageCreateResponseHandle";
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  FlutterEngineOpaque* e = standin::Admit(s, engine, kCall);
  if (e == nullptr) return kInvalidArguments;
  if (data_callback == nullptr || response_out == nullptr) {
    standin::Breach(s, std::string(kCall) + ": null callback or out-parameter");
    return kInvalidArguments;
  }
  s.handle_objects.push_back(std::make_unique<FlutterPlatformMessageResponseHandle>());
  FlutterPlatformMessageResponseHandle* handle = s.handle_objects.back().get();
  s.host_handles[handle] = {e, data_callback, user_data, false, false};
  *response_out = handle;
  return kSuccess;
}

FlutterEngineResult FlutterPlatformMessageReleaseResponseHandle(
    FlutterEngine engine, FlutterPlatformMessageResponseHandle* response) {
  static const char* const kCall = "FlutterPlatformMessageReleaseResponseHandle";
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  FlutterEngineOpaque* e = standin::Admit(s, engine, kCall);
  if (e == nullptr) return kInvalidArguments;
  const auto it = s.host_handles.find(response);
  if (it == s.host_handles.end() || it->second.engine != e) {
    standin::Breach(s, std::string(kCall) + ": unknown response handle");
    return kInvalidArguments;
  }
  if (it->second.released) {
    standin::Breach(s, std::string(kCall) + ": response handle released twice");
    return kInvalidArguments;
  }
  it->second.released = true;
  return kSuccess;
}

#endif

FlutterEngineResult FlutterEngineSendPlatformMessageResponse(
    FlutterEngine engine, const FlutterPlatformMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length) {
  static const char* const kCall = "FlutterEngineSendPlatformMessageResponse";
  State& s = TheState();
  std::lock_guard lock(s.mutex);
  FlutterEngineOpaque* e = standin::Admit(s, engine, kCall);
  if (e == nullptr) return kInvalidArguments;
  // Looked up by address only: an unknown handle is never dereferenced.
  const auto pending = s.handles.find(handle);
  if (pending == s.handles.end() || pending->second.engine != e) {
    standin::Breach(s, std::string(kCall) + ": unknown response handle");
    return kInvalidArguments;
  }
  if (data == nullptr && data_length > 0) {
    standin::Breach(s, std::string(kCall) + ": null data");
    return kInvalidArguments;
  }
  const uint64_t id = pending->second.id;
  const bool platform_thread =
      standin::CheckPlatformThread(s, e, "response to message " + std::to_string(id));
  standin::ResponseCall call;
  call.id = id;
  call.data_null = data == nullptr;
  call.size = data_length;
  if (!call.data_null) call.data.assign(data, data + data_length);
  const bool again = pending->second.answered;
  if (again) {
    standin::Breach(s, "response handle of message " + std::to_string(id) + " answered twice");
  } else {
    pending->second.answered = true;
    s.responses[id] = call.data;
    if (const auto next = s.on_response.find(id); next != s.on_response.end()) {
      std::vector<standin::internal::DartReaction> more;
      next->second(call.data, more);
      s.on_response.erase(next);
      standin::EnqueueReactions(s, more);
    }
  }
  standin::Record(s, {platform_thread, std::move(call)});
  return again ? kInvalidArguments : kSuccess;
}

FlutterEngineResult __FlutterEngineFlushPendingTasksNow(void) {
  static const char* const kCall = "__FlutterEngineFlushPendingTasksNow";
  State& s = TheState();
  FlutterEngineOpaque* e;
  {
    std::lock_guard lock(s.mutex);
    e = s.running;
    if (e == nullptr) {
      if (s.latest != nullptr) standin::Breach(s, std::string(kCall) + " after shutdown");
      return kSuccess;
    }
    // Deliveries are tasks then; a host that flushes as well does no harm.
    if (e->platform_runner) return kSuccess;
    // A real engine runs only the calling thread's tasks; the host's messages wait.
    if (!standin::OnPlatformThread(e)) {
      standin::Breach(s, std::string(kCall) + " off the platform thread");
      return kSuccess;
    }
  }

  // Only this thread touches these; the file is read outside the lock.
  const auto now = std::chrono::steady_clock::now();
  if (e->flushes++ > 0) {
    const int64_t gap =
        std::chrono::duration_cast<std::chrono::microseconds>(now - e->last_flush).count();
    e->flush_gaps_us.push_back(static_cast<uint32_t>(std::min<int64_t>(gap, UINT32_MAX)));
    if (gap > e->longest_flush_gap_us) {
      e->longest_flush_gap_us = gap;
      e->longest_flush_gap_end_us =
          std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    }
  }
  e->last_flush = now;
  std::vector<DartCommand> commands = std::move(e->first_send);
  e->first_send.clear();
  if (e->control != nullptr) {
    for (DartCommand& c : e->control->Poll()) commands.push_back(std::move(c));
  }

  struct Delivery {
    standin::DartMessage dart;
    const FlutterPlatformMessageResponseHandle* handle;
  };
  std::vector<Delivery> batch;
  {
    std::lock_guard lock(s.mutex);
    standin::Enqueue(s, commands);
    // Those not due yet wait for a later flush, in their order.
    const uint64_t now = standin::internal::NowNanos();
    std::deque<standin::DartMessage> later;
    for (standin::DartMessage& m : s.outgoing) {
      if (m.due_ns > now) {
        later.push_back(std::move(m));
        continue;
      }
      const FlutterPlatformMessageResponseHandle* handle = standin::Hand(s, e, m);
      batch.push_back({std::move(m), handle});
    }
    s.outgoing = std::move(later);
  }

  // Without the lock: the host answers and sends from inside the callback.
  if (e->on_message == nullptr) return kSuccess;
  for (const Delivery& d : batch) standin::Deliver(e, d.dart, d.handle);
  return kSuccess;
}

#ifndef TARNEX_STANDIN_WITHOUT_TASK_RUNNERS

uint64_t FlutterEngineGetCurrentTime(void) { return standin::internal::NowNanos(); }

FlutterEngineResult FlutterEngineRunTask(FlutterEngine engine, const FlutterTask* task) {
  static const std::string kCall = "FlutterEngineRunTask";
  State& s = TheState();
  FlutterEngineOpaque* e;
  standin::DartMessage message;
  const FlutterPlatformMessageResponseHandle* handle;
  {
    std::lock_guard lock(s.mutex);
    e = standin::Admit(s, engine, kCall.c_str());
    if (e == nullptr) return kInvalidArguments;
    if (task == nullptr) {
      standin::Breach(s, kCall + ": null task");
      return kInvalidArguments;
    }
    if (!e->platform_runner) {
      standin::Breach(s, kCall + " without a platform task runner");
      return kInvalidArguments;
    }
    // The task stays posted: the host may still run it where it belongs.
    if (!standin::CheckPlatformThread(s, e, kCall)) return kInvalidArguments;
    const bool ours = task->runner == &e->runner_handle;
    const auto posted = ours ? e->tasks.find(task->task) : e->tasks.end();
    if (posted == e->tasks.end()) {
      const bool ran = ours && task->task > 0 && task->task < e->next_task;
      standin::Breach(
          s, kCall + ": task " + std::to_string(task->task) + (ran ? " run twice" : " unknown"));
      return kInvalidArguments;
    }
    // A real engine would run it all the same, so it does.
    if (standin::internal::NowNanos() < posted->second.target_ns) {
      standin::Breach(
          s, kCall + ": task " + std::to_string(task->task) + " run before its target time");
    }
    message = std::move(posted->second.message);
    e->tasks.erase(posted);
    handle = standin::Hand(s, e, message);
  }
  if (e->on_message != nullptr) standin::Deliver(e, message, handle);
  return kSuccess;
}

#endif

}  // extern "C"

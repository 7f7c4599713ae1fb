// The stand-in engine: the seven entry points of the embedder interface, checked the
// way a real engine checks them, with everything the host sends recorded and every
// breach of the contract noted instead of crashing.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>

#include "standin/internal.hpp"

using standin::internal::Color;
using standin::internal::DartCommand;
using standin::internal::Renderer;
using standin::internal::Scenario;

// An engine instance. Never freed: a stale handle must stay safe to look up.
struct FlutterEngineOpaque {
  std::thread::id platformThread;
  void* userData = nullptr;
  FlutterPlatformMessageCallback onMessage = nullptr;
  bool shutDown = false;

  // Touched only on the platform thread, inside the flush.
  std::vector<DartCommand> firstSend;
  std::unique_ptr<standin::internal::ControlFile> control;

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

struct Pending {
  uint64_t id = 0;
  const FlutterEngineOpaque* engine = nullptr;
  bool answered = false;
};

struct DartMessage {
  uint64_t id = 0;
  std::string channel;
  std::vector<uint8_t> bytes;
  bool expectsResponse = false;
};

// Everything the stand-in knows, behind one lock that is held only to read or update
// these tables (and to append a line to the record file, so the file keeps the order).
// Made once and never destroyed: the render thread and leaked handles may outlive
// static destruction.
struct State {
  std::mutex mutex;

  int32_t runResult = 0;
  bool nullHandle = false;

  std::vector<HostCall> calls;
  std::vector<std::string> breaches;
  std::vector<Frame> frames;
  std::map<uint64_t, std::vector<uint8_t>> responses;
  FILE* record = nullptr;

  std::vector<std::unique_ptr<FlutterEngineOpaque>> engines;
  FlutterEngineOpaque* running = nullptr;
  FlutterEngineOpaque* latest = nullptr;  // the last engine started since Reset

  std::deque<DartMessage> outgoing;
  uint64_t nextId = 1;
  std::map<const FlutterPlatformMessageResponseHandle*, Pending> handles;
  std::vector<std::unique_ptr<FlutterPlatformMessageResponseHandle>> handleObjects;
};

State& state() {
  static State* s = new State;
  return *s;
}

// The helpers below run with |s.mutex| held.

void writeLine(State& s, const std::string& line) {
  if (s.record == nullptr) return;
  std::fputs(line.c_str(), s.record);
  std::fflush(s.record);  // tests poll the file while the host runs
}

void record(State& s, HostCall call) {
  writeLine(s, internal::RecordLine(call));
  s.calls.push_back(std::move(call));
}

void breach(State& s, std::string what) {
  writeLine(s, internal::BreachLine(what));
  s.breaches.push_back(std::move(what));
}

void openRecord(State& s, const std::filesystem::path& path) {
  if (s.record != nullptr) std::fclose(s.record);
  s.record = nullptr;
  if (path.empty()) return;
  s.record = std::fopen(path.string().c_str(), "wb");
  if (s.record == nullptr) {
    std::fprintf(stderr, "flutter_engine (stand-in): cannot write %s\n", path.string().c_str());
  }
}

bool onPlatformThread(const FlutterEngineOpaque* e) {
  return std::this_thread::get_id() == e->platformThread;
}

// The engine behind |engine| if the call may go on; otherwise the breach is recorded.
FlutterEngineOpaque* admit(State& s, FlutterEngine engine, const char* call) {
  const auto known = std::find_if(s.engines.begin(), s.engines.end(),
                                  [&](const auto& e) { return e.get() == engine; });
  if (known == s.engines.end()) {
    breach(s, std::string(call) + " with an unknown engine handle");
    return nullptr;
  }
  if ((*known)->shutDown) {
    breach(s, std::string(call) + " after shutdown");
    return nullptr;
  }
  return known->get();
}

bool sizeIs(State& s, const char* call, size_t got, size_t want) {
  if (got == want) return true;
  breach(s, std::string(call) + ": struct_size " + std::to_string(got) + ", expected " +
                std::to_string(want));
  return false;
}

uint64_t takeId(State& s, std::optional<uint64_t> chosen) {
  const uint64_t id = chosen.value_or(s.nextId);
  s.nextId = std::max(s.nextId, id + 1);
  return id;
}

std::optional<std::string> optionalString(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

RunCall readRun(size_t version, const FlutterRendererConfig* config,
                const FlutterProjectArgs* args) {
  RunCall c;
  c.version = version;
  if (config != nullptr) {
    c.rendererType = static_cast<int32_t>(config->type);
    if (config->type == kOpenGL) c.openGLSize = config->open_gl.struct_size;
    const auto* tail = reinterpret_cast<const unsigned char*>(config) + sizeof *config;
    c.rendererTailZero =
        std::all_of(tail, tail + kRendererTail, [](unsigned char b) { return b == 0; });
  }
  if (args == nullptr) return c;
  c.projectArgsSize = args->struct_size;
  if (args->struct_size != sizeof(FlutterProjectArgs)) return c;
  c.argc = args->command_line_argc;
  c.argvNull = args->command_line_argv == nullptr;
  if (!c.argvNull) {
    for (int i = 0; i < c.argc; ++i) c.argv.push_back(optionalString(args->command_line_argv[i]));
  }
  c.assetsPath = optionalString(args->assets_path);
  c.icuDataPath = optionalString(args->icu_data_path);
  return c;
}

// What a real engine refuses before it starts.
FlutterEngineResult checkRun(const RunCall& c, const FlutterRendererConfig* config,
                             const FlutterProjectArgs* args, FlutterEngine* engineOut) {
  if (c.version != FLUTTER_ENGINE_VERSION) return kInvalidLibraryVersion;
  if (config == nullptr || args == nullptr || engineOut == nullptr) return kInvalidArguments;
  if (config->type != kOpenGL || c.openGLSize != sizeof(FlutterOpenGLRendererConfig)) {
    return kInvalidArguments;
  }
  if (c.projectArgsSize != sizeof(FlutterProjectArgs)) return kInvalidArguments;
  const FlutterOpenGLRendererConfig& gl = config->open_gl;
  if (gl.make_current == nullptr || gl.clear_current == nullptr || gl.present == nullptr ||
      gl.fbo_callback == nullptr || gl.gl_proc_resolver == nullptr) {
    return kInvalidArguments;
  }
  if (!c.assetsPath || !c.icuDataPath) return kInvalidArguments;
  if (c.argc < 0 || (c.argc > 0 && c.argvNull)) return kInvalidArguments;
  return kSuccess;
}

void onFrame(size_t width, size_t height, uint32_t fbo, bool drawn) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Frame f{static_cast<int>(s.frames.size()) + 1, width, height, fbo, drawn};
  writeLine(s, internal::FrameLine(f));
  s.frames.push_back(f);
}

void stopRunning(State& s) {
  FlutterEngineOpaque* e;
  {
    std::lock_guard lock(s.mutex);
    e = s.running;
    if (e == nullptr) return;
    e->shutDown = true;
    s.running = nullptr;
  }
  // Joined outside the lock: a frame in flight takes it to record itself.
  e->renderer.Stop();
}

}  // namespace

void Reset() {
  State& s = state();
  stopRunning(s);
  std::lock_guard lock(s.mutex);
  s.runResult = 0;
  s.nullHandle = false;
  s.calls.clear();
  s.breaches.clear();
  s.frames.clear();
  s.responses.clear();
  openRecord(s, {});
  s.latest = nullptr;
  s.outgoing.clear();
  s.nextId = 1;
  s.handles.clear();  // older handles become unknown; their objects stay allocated
}

void SetRunBehaviour(int32_t result, bool nullHandle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.runResult = result;
  s.nullHandle = nullHandle;
}

uint64_t SendFromDart(std::string channel, std::vector<uint8_t> bytes, bool expectsResponse) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const uint64_t id = takeId(s, std::nullopt);
  s.outgoing.push_back({id, std::move(channel), std::move(bytes), expectsResponse});
  return id;
}

std::vector<HostCall> Calls() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.calls;
}

std::vector<std::string> Breaches() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.breaches;
}

std::optional<std::vector<uint8_t>> ResponseTo(uint64_t id) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto it = s.responses.find(id);
  if (it == s.responses.end()) return std::nullopt;
  return it->second;
}

std::vector<Frame> Frames() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.frames;
}

int FramesPresented() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.frames.size());
}

}  // namespace standin

using standin::state;
using standin::State;

extern "C" {

FlutterEngineResult FlutterEngineRun(size_t version, const FlutterRendererConfig* config,
                                     const FlutterProjectArgs* args, void* user_data,
                                     FlutterEngine* engine_out) {
  standin::RunCall call = standin::readRun(version, config, args);
  FlutterEngineResult result = standin::checkRun(call, config, args, engine_out);

  Scenario scenario;
  if (result == kSuccess && !call.assetsPath->empty()) {
    const std::string err = standin::internal::LoadScenario(*call.assetsPath, scenario);
    if (!err.empty()) {
      std::fprintf(stderr, "flutter_engine (stand-in): %s\n", err.c_str());
      result = kInternalInconsistency;
    }
  }

  State& s = state();
  bool nullHandle = false;
  {
    std::lock_guard lock(s.mutex);
    if (result == kSuccess && !call.rendererTailZero) {
      standin::breach(s, "FlutterEngineRun: renderer configuration not followed by " +
                             std::to_string(standin::kRendererTail) + " zero bytes");
    }
    if (result == kSuccess && s.running != nullptr) {
      standin::breach(s, "FlutterEngineRun while another engine runs");
      result = kInternalInconsistency;
    }
    if (result == kSuccess) {
      result =
          static_cast<FlutterEngineResult>(s.runResult != 0 ? s.runResult : scenario.runResult);
      nullHandle = s.nullHandle || scenario.nullHandle;
      standin::openRecord(s, scenario.record);
    }
    call.result = result;
    standin::record(s, {true, std::move(call)});
  }
  if (result != kSuccess) return result;
  if (nullHandle) {
    *engine_out = nullptr;
    return kSuccess;
  }

  auto engine = std::make_unique<FlutterEngineOpaque>();
  FlutterEngineOpaque* e = engine.get();
  e->platformThread = std::this_thread::get_id();
  e->userData = user_data;
  e->onMessage = args->platform_message_callback;
  e->firstSend = std::move(scenario.send);
  if (!scenario.control.empty()) {
    e->control = std::make_unique<standin::internal::ControlFile>(scenario.control);
  }
  {
    std::lock_guard lock(s.mutex);
    s.engines.push_back(std::move(engine));
    s.running = e;
    s.latest = e;
  }
  e->renderer.Start(config->open_gl, user_data,
                    scenario.clearColor.value_or(standin::kDefaultBackground), standin::onFrame);
  *engine_out = e;
  return kSuccess;
}

FlutterEngineResult FlutterEngineShutdown(FlutterEngine engine) {
  State& s = state();
  FlutterEngineOpaque* e;
  bool platformThread;
  {
    std::lock_guard lock(s.mutex);
    e = standin::admit(s, engine, "FlutterEngineShutdown");
    if (e == nullptr) return kInvalidArguments;
    platformThread = standin::onPlatformThread(e);
    e->shutDown = true;
    if (s.running == e) s.running = nullptr;
  }
  e->renderer.Stop();

  std::lock_guard lock(s.mutex);
  standin::ShutdownCall call;
  for (const auto& [handle, pending] : s.handles) {
    if (pending.engine == e && !pending.answered) call.unanswered.push_back(pending.id);
  }
  std::sort(call.unanswered.begin(), call.unanswered.end());
  standin::record(s, {platformThread, std::move(call)});
  return kSuccess;
}

FlutterEngineResult FlutterEngineSendWindowMetricsEvent(FlutterEngine engine,
                                                        const FlutterWindowMetricsEvent* event) {
  static const char* const kCall = "FlutterEngineSendWindowMetricsEvent";
  State& s = state();
  FlutterEngineOpaque* e;
  standin::MetricsCall call;
  {
    std::lock_guard lock(s.mutex);
    e = standin::admit(s, engine, kCall);
    if (e == nullptr) return kInvalidArguments;
    if (event == nullptr) {
      standin::breach(s, std::string(kCall) + ": null event");
      return kInvalidArguments;
    }
    call.structSize = event->struct_size;
    const bool sized =
        standin::sizeIs(s, kCall, call.structSize, sizeof(FlutterWindowMetricsEvent));
    if (sized) {
      call.width = event->width;
      call.height = event->height;
      call.pixelRatio = event->pixel_ratio;
    }
    standin::record(s, {standin::onPlatformThread(e), call});
    if (!sized) return kInvalidArguments;
  }
  e->renderer.RequestFrame(call.width, call.height);
  return kSuccess;
}

FlutterEngineResult FlutterEngineSendPointerEvent(FlutterEngine engine,
                                                  const FlutterPointerEvent* events,
                                                  size_t events_count) {
  static const char* const kCall = "FlutterEngineSendPointerEvent";
  State& s = state();
  std::lock_guard lock(s.mutex);
  FlutterEngineOpaque* e = standin::admit(s, engine, kCall);
  if (e == nullptr) return kInvalidArguments;
  if (events == nullptr && events_count > 0) {
    standin::breach(s, std::string(kCall) + ": null events");
    return kInvalidArguments;
  }
  standin::PointerCall call;
  call.count = events_count;
  bool sized = true;
  for (size_t i = 0; i < events_count && sized; ++i) {
    const FlutterPointerEvent& in = events[i];
    standin::PointerRecord r;
    r.structSize = in.struct_size;
    sized = standin::sizeIs(s, kCall, r.structSize, sizeof(FlutterPointerEvent));
    if (sized) {
      r.phase = static_cast<int32_t>(in.phase);
      r.timestamp = in.timestamp;
      r.x = in.x;
      r.y = in.y;
      r.device = in.device;
      r.signalKind = static_cast<int32_t>(in.signal_kind);
      r.scrollDeltaX = in.scroll_delta_x;
      r.scrollDeltaY = in.scroll_delta_y;
    }
    call.events.push_back(r);
  }
  standin::record(s, {standin::onPlatformThread(e), std::move(call)});
  return sized ? kSuccess : kInvalidArguments;
}

FlutterEngineResult FlutterEngineSendPlatformMessage(FlutterEngine engine,
                                                     const FlutterPlatformMessage* message) {
  static const char* const kCall = "FlutterEngineSendPlatformMessage";
  State& s = state();
  std::lock_guard lock(s.mutex);
  FlutterEngineOpaque* e = standin::admit(s, engine, kCall);
  if (e == nullptr) return kInvalidArguments;
  if (message == nullptr) {
    standin::breach(s, std::string(kCall) + ": null message");
    return kInvalidArguments;
  }
  standin::MessageCall call;
  call.structSize = message->struct_size;
  if (!standin::sizeIs(s, kCall, call.structSize, sizeof(FlutterPlatformMessage))) {
    standin::record(s, {standin::onPlatformThread(e), std::move(call)});
    return kInvalidArguments;
  }
  if (message->channel == nullptr || (message->message == nullptr && message->message_size > 0)) {
    standin::breach(s, std::string(kCall) + ": null channel or data");
    return kInvalidArguments;
  }
  call.channel = message->channel;
  call.dataNull = message->message == nullptr;
  call.size = message->message_size;
  if (!call.dataNull) call.data.assign(message->message, message->message + message->message_size);
  call.responseHandleNull = message->response_handle == nullptr;
  standin::record(s, {standin::onPlatformThread(e), std::move(call)});
  return kSuccess;
}

FlutterEngineResult FlutterEngineSendPlatformMessageResponse(
    FlutterEngine engine, const FlutterPlatformMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length) {
  static const char* const kCall = "FlutterEngineSendPlatformMessageResponse";
  State& s = state();
  std::lock_guard lock(s.mutex);
  FlutterEngineOpaque* e = standin::admit(s, engine, kCall);
  if (e == nullptr) return kInvalidArguments;
  // Looked up by address only: an unknown handle is never dereferenced.
  const auto pending = s.handles.find(handle);
  if (pending == s.handles.end() || pending->second.engine != e) {
    standin::breach(s, std::string(kCall) + ": unknown response handle");
    return kInvalidArguments;
  }
  if (data == nullptr && data_length > 0) {
    standin::breach(s, std::string(kCall) + ": null data");
    return kInvalidArguments;
  }
  const uint64_t id = pending->second.id;
  const bool platformThread = standin::onPlatformThread(e);
  if (!platformThread) {
    standin::breach(s, "response to message " + std::to_string(id) + " off the platform thread");
  }
  standin::ResponseCall call;
  call.id = id;
  call.dataNull = data == nullptr;
  call.size = data_length;
  if (!call.dataNull) call.data.assign(data, data + data_length);
  const bool again = pending->second.answered;
  if (again) {
    standin::breach(s, "response handle of message " + std::to_string(id) + " answered twice");
  } else {
    pending->second.answered = true;
    s.responses[id] = call.data;
  }
  standin::record(s, {platformThread, std::move(call)});
  return again ? kInvalidArguments : kSuccess;
}

FlutterEngineResult __FlutterEngineFlushPendingTasksNow(void) {
  static const char* const kCall = "__FlutterEngineFlushPendingTasksNow";
  State& s = state();
  FlutterEngineOpaque* e;
  {
    std::lock_guard lock(s.mutex);
    e = s.running;
    if (e == nullptr) {
      if (s.latest != nullptr) standin::breach(s, std::string(kCall) + " after shutdown");
      return kSuccess;
    }
    // A real engine runs only the calling thread's tasks; the host's messages wait.
    if (!standin::onPlatformThread(e)) {
      standin::breach(s, std::string(kCall) + " off the platform thread");
      return kSuccess;
    }
  }

  // Only this thread touches these; the file is read outside the lock.
  std::vector<DartCommand> commands = std::move(e->firstSend);
  e->firstSend.clear();
  if (e->control != nullptr) {
    for (DartCommand& c : e->control->Poll()) commands.push_back(std::move(c));
  }

  struct Delivery {
    FlutterPlatformMessage message;
    standin::DartMessage dart;
  };
  std::vector<Delivery> batch;
  {
    std::lock_guard lock(s.mutex);
    for (DartCommand& c : commands) {
      const uint64_t id = standin::takeId(s, c.id);
      s.outgoing.push_back({id, std::move(c.channel), std::move(c.bytes), c.expectsResponse});
    }
    for (standin::DartMessage& m : s.outgoing) {
      const FlutterPlatformMessageResponseHandle* handle = nullptr;
      if (m.expectsResponse && e->onMessage != nullptr) {
        s.handleObjects.push_back(std::make_unique<FlutterPlatformMessageResponseHandle>());
        s.handleObjects.back()->id = m.id;
        handle = s.handleObjects.back().get();
        s.handles[handle] = {m.id, e, false};
      }
      standin::writeLine(
          s, standin::internal::DeliverLine(m.id, m.channel, m.bytes, handle != nullptr));
      batch.push_back(
          {{sizeof(FlutterPlatformMessage), nullptr, nullptr, 0, handle}, std::move(m)});
    }
    s.outgoing.clear();
  }

  // Without the lock: the host answers and sends from inside the callback.
  if (e->onMessage == nullptr) return kSuccess;
  static const uint8_t kEmpty = 0;
  for (Delivery& d : batch) {
    d.message.channel = d.dart.channel.c_str();
    d.message.message = d.dart.bytes.empty() ? &kEmpty : d.dart.bytes.data();
    d.message.message_size = d.dart.bytes.size();
    e->onMessage(&d.message, e->userData);
  }
  return kSuccess;
}

}  // extern "C"

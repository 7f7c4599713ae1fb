#include "tarnex/embedder/embedder.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "tarnex/embedder/aot.hpp"
#include "tarnex/embedder/embedder_helper.h"
#include "tarnex/embedder/engine_library.hpp"
#include "tarnex/log.hpp"

namespace flutter::embedder {

namespace {

// Every record ever made, at its index; nothing is removed, so a record lives until the
// process ends and a stale copy of one can be told apart by its index.
std::vector<std::shared_ptr<FlutterEngine>> flutter_engines;
std::shared_mutex flutter_engines_lock;

// The engine wants a valid pointer even for zero bytes.
const uint8_t* BytesOrEmpty(const std::vector<uint8_t>& bytes) {
  static const uint8_t empty = 0;
  return bytes.empty() ? &empty : bytes.data();
}

::FlutterEngine Handle(void* engine) { return static_cast<::FlutterEngine>(engine); }

// The reply callbacks the engine still owes, by token; the token is the handle's user
// data, so the engine never holds a pointer into this table. What Shutdown finds still
// waiting is dropped there.
struct Waiting {
  int64_t engine_index;
  ReplyFunc on_reply;
};
std::mutex waiting_lock;
std::unordered_map<uintptr_t, Waiting> waiting;
uintptr_t next_token = 1;

ReplyFunc TakeWaiting(uintptr_t token) {
  std::lock_guard lock(waiting_lock);
  const auto it = waiting.find(token);
  if (it == waiting.end()) return nullptr;
  ReplyFunc f = std::move(it->second.on_reply);
  waiting.erase(it);
  return f;
}

void OnEngineReply(const uint8_t* data, size_t size, void* user_data) {
  plugin::RunLogged("the engine's callback ", "data_callback", [&] {
    ReplyFunc f = TakeWaiting(reinterpret_cast<uintptr_t>(user_data));
    if (!f) return;
    std::vector<uint8_t> reply;
    if (data != nullptr && size > 0) reply.assign(data, data + size);
    f(std::move(reply));
  });
}

}  // namespace

std::shared_ptr<FlutterEngine> NewFlutterEngine() {
  auto record = std::make_shared<FlutterEngine>();
  std::unique_lock lock(flutter_engines_lock);
  flutter_engines.push_back(record);
  record->index = static_cast<int64_t>(flutter_engines.size()) - 1;
  return record;
}

Result FlutterEngine::Run(void* user_data, const std::vector<std::string>& vm_args) {
  bool registered;
  {
    std::shared_lock lock(flutter_engines_lock);
    registered = index >= 0 && static_cast<uint64_t>(index) < flutter_engines.size() &&
                 flutter_engines[static_cast<size_t>(index)].get() == this;
  }
  if (!registered) {
    std::fputs("FlutterEngine was wrongly created. Use embedder.NewFlutterEngine().\n", stderr);
    std::abort();
  }

  // Normally loaded by the application already; a binding used alone loads it here.
  if (LoadEngine()) return ResultInvalidLibraryVersion;

  // The engine copies the paths and the arguments during the start call.
  char* assets_path = CopyCString(AssetsPath.data(), AssetsPath.size());
  char* icu_data_path = CopyCString(IcuDataPath.data(), IcuDataPath.size());
  // The members past the first version's stay unset, and outside struct_size, unless an
  // AOT engine gets its snapshots through them.
  FlutterProjectArgsWithAOTData full{};
  FlutterProjectArgs& args = full.args;
  args.struct_size = sizeof(FlutterProjectArgs);
  args.assets_path = assets_path;
  args.icu_data_path = icu_data_path;

  // The engine copies the description during the start call.
  FlutterTaskRunnerDescription platform_runner{};
  FlutterCustomTaskRunners runners{};
  if (PostTask) {
    platform_runner.struct_size = sizeof(FlutterTaskRunnerDescription);
    platform_runner.user_data = user_data;
    platform_runner.runs_task_on_current_thread = proxy_runs_task_on_current_thread;
    platform_runner.post_task = proxy_post_task;
    runners.struct_size = sizeof(FlutterCustomTaskRunners);
    runners.platform_task_runner = &platform_runner;
    args.custom_task_runners = &runners;
  }

  if (Aot != nullptr) Aot->AddTo(full);

  const int argc = static_cast<int>(vm_args.size());
  char** argv = MakeCharArray(argc);
  for (int i = 0; i < argc; ++i) {
    const std::string& arg = vm_args[static_cast<size_t>(i)];
    SetArrayString(argv, CopyCString(arg.data(), arg.size()), i);
  }

  const Result result = RunFlutter(embedder::Engine().Run, user_data,
                                   reinterpret_cast<::FlutterEngine*>(&Engine), &args, argv, argc);

  FreeCharArray(argv, argc);
  std::free(icu_data_path);
  std::free(assets_path);
  // A refusal keeps its own code; only a success without a handle is turned into one.
  if (result == ResultSuccess && Engine == nullptr) return ResultInvalidArguments;
  return result;
}

Result FlutterEngine::Shutdown() {
  const Result result = embedder::Engine().Shutdown(Handle(Engine));
  std::lock_guard lock(waiting_lock);
  std::erase_if(waiting, [this](const auto& entry) { return entry.second.engine_index == index; });
  return result;
}

Result FlutterEngine::SendPointerEvent(const PointerEvent& event) {
  FlutterPointerEvent e{};
  e.struct_size = sizeof(FlutterPointerEvent);
  e.phase = static_cast<FlutterPointerPhase>(event.Phase);
  e.timestamp = static_cast<size_t>(event.Timestamp);
  e.x = event.X;
  e.y = event.Y;
  e.signal_kind = static_cast<FlutterPointerSignalKind>(event.SignalKind);
  e.scroll_delta_x = event.ScrollDeltaX;
  e.scroll_delta_y = event.ScrollDeltaY;
  e.device_kind = kFlutterPointerDeviceKindMouse;
  e.buttons = event.Buttons;
  return embedder::Engine().SendPointerEvent(Handle(Engine), &e, 1);
}

Result FlutterEngine::SendWindowMetricsEvent(const WindowMetricsEvent& event) {
  FlutterWindowMetricsEvent e{};
  e.struct_size = sizeof(FlutterWindowMetricsEvent);
  e.width = static_cast<size_t>(event.Width);
  e.height = static_cast<size_t>(event.Height);
  e.pixel_ratio = event.PixelRatio;
  return embedder::Engine().SendWindowMetricsEvent(Handle(Engine), &e);
}

// The engine copies the channel and the bytes during the call, so the message's own
// buffers serve: nothing handed over has to outlive the call.
Result FlutterEngine::SendPlatformMessage(const PlatformMessage& message) {
  FlutterPlatformMessage m{};
  m.struct_size = sizeof(FlutterPlatformMessage);
  m.channel = message.Channel.c_str();
  m.message = BytesOrEmpty(message.Message);
  m.message_size = message.Message.size();
  m.response_handle =
      reinterpret_cast<const FlutterPlatformMessageResponseHandle*>(message.ResponseHandle);
  return embedder::Engine().SendPlatformMessage(Handle(Engine), &m);
}

Result FlutterEngine::SendPlatformMessage(const PlatformMessage& message, ReplyFunc on_reply) {
  uintptr_t token;
  {
    std::lock_guard lock(waiting_lock);
    token = next_token++;
    waiting.emplace(token, Waiting{index, std::move(on_reply)});
  }
  const EngineProcs& procs = embedder::Engine();
  FlutterPlatformMessageResponseHandle* handle = nullptr;
  Result result = procs.CreateResponseHandle(Handle(Engine), OnEngineReply,
                                             reinterpret_cast<void*>(token), &handle);
  if (result == ResultSuccess && handle == nullptr) result = ResultInvalidArguments;
  if (result == ResultSuccess) {
    PlatformMessage with_handle{message.Channel, message.Message,
                                reinterpret_cast<PlatformMessageResponseHandle>(handle)};
    result = SendPlatformMessage(with_handle);
    // The engine keeps what it needs for the reply; the handle is ours to release.
    procs.ReleaseResponseHandle(Handle(Engine), handle);
  }
  if (result != ResultSuccess) TakeWaiting(token);
  return result;
}

Result FlutterEngine::SendPlatformMessageResponse(PlatformMessageResponseHandle response_to,
                                                  const std::vector<uint8_t>& encoded_message) {
  return embedder::Engine().SendPlatformMessageResponse(
      Handle(Engine), reinterpret_cast<const FlutterPlatformMessageResponseHandle*>(response_to),
      BytesOrEmpty(encoded_message), encoded_message.size());
}

Result FlutterEngine::RunTask(const Task& task) {
  const FlutterTask t{reinterpret_cast<FlutterTaskRunner>(task.Runner), task.Id};
  return embedder::Engine().RunTask(Handle(Engine), &t);
}

bool HasTaskRunners() { return Engine().RunTask != nullptr && Engine().GetCurrentTime != nullptr; }

bool HasResponseHandles() {
  return Engine().CreateResponseHandle != nullptr && Engine().ReleaseResponseHandle != nullptr;
}

uint64_t CurrentTime() { return Engine().GetCurrentTime(); }

void FlutterEngineFlushPendingTasksNow() {
  if (auto flush = Engine().FlushPendingTasksNow) flush();
}

}  // namespace flutter::embedder

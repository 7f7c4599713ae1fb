#include "tarnex/embedder/embedder.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "tarnex/embedder/embedder_helper.h"
#include "tarnex/embedder/engine_library.hpp"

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
  FlutterProjectArgs args{};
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

Result FlutterEngine::Shutdown() { return embedder::Engine().Shutdown(Handle(Engine)); }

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

uint64_t CurrentTime() { return Engine().GetCurrentTime(); }

void FlutterEngineFlushPendingTasksNow() {
  if (auto flush = Engine().FlushPendingTasksNow) flush();
}

}  // namespace flutter::embedder

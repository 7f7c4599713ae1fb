// The trampolines the engine calls. They run on whichever thread the engine chooses
// (its render threads for the GL slots, the platform thread for messages) and take no
// lock: the record's function fields are fixed before the engine starts. No exception
// may unwind into the engine's C frames: each trampoline catches what its field throws,
// logs it and answers as a failure.

#include "tarnex/embedder/embedder.hpp"
#include "tarnex/embedder/embedder_helper.h"
#include "tarnex/log.hpp"

namespace {

using flutter::embedder::FlutterEngine;

// Read afresh at every call: the cell, not the engine, says which record is meant.
FlutterEngine& RecordOf(void* user_data) { return **static_cast<FlutterEngine**>(user_data); }

// Runs |f|, which stores the trampoline's result; |name| names the slot in the log line.
template <class F>
void Guarded(const char* name, F&& f) noexcept {
  flutter::plugin::RunLogged("the engine's callback ", name, std::forward<F>(f));
}

}  // namespace

extern "C" {

bool proxy_make_current(void* user_data) {
  bool ok = false;
  Guarded("make_current", [&] { ok = RecordOf(user_data).GLMakeCurrent(); });
  return ok;
}

bool proxy_clear_current(void* user_data) {
  bool ok = false;
  Guarded("clear_current", [&] { ok = RecordOf(user_data).GLClearCurrent(); });
  return ok;
}

bool proxy_present(void* user_data) {
  bool ok = false;
  Guarded("present", [&] { ok = RecordOf(user_data).GLPresent(); });
  return ok;
}

uint32_t proxy_fbo_callback(void* user_data) {
  uint32_t fbo = 0;
  Guarded("fbo_callback",
          [&] { fbo = static_cast<uint32_t>(RecordOf(user_data).GLFboCallback()); });
  return fbo;
}

bool proxy_make_resource_current(void* user_data) {
  bool ok = false;
  Guarded("make_resource_current", [&] { ok = RecordOf(user_data).GLMakeResourceCurrent(); });
  return ok;
}

void* proxy_gl_proc_resolver(void* user_data, const char* name) {
  void* proc = nullptr;
  Guarded("gl_proc_resolver", [&] { proc = RecordOf(user_data).GLProcResolver(name); });
  return proc;
}

// The engine's structure is gone when this returns; the record built here owns copies.
void proxy_platform_message_callback(const FlutterPlatformMessage* message, void* user_data) {
  Guarded("platform_message_callback", [&] {
    flutter::embedder::PlatformMessage m;
    if (message->channel != nullptr) m.Channel = message->channel;
    if (message->message != nullptr && message->message_size > 0) {
      m.Message.assign(message->message, message->message + message->message_size);
    }
    m.ResponseHandle = reinterpret_cast<flutter::embedder::PlatformMessageResponseHandle>(
        message->response_handle);
    RecordOf(user_data).PlatfromMessage(m);
  });
}

bool proxy_runs_task_on_current_thread(void* user_data) {
  bool here = false;
  Guarded("runs_task_on_current_thread",
          [&] { here = RecordOf(user_data).RunsTaskOnCurrentThread(); });
  return here;
}

void proxy_post_task(FlutterTask task, uint64_t target_time_nanos, void* user_data) {
  Guarded("post_task", [&] {
    RecordOf(user_data).PostTask({reinterpret_cast<uintptr_t>(task.runner), task.task},
                                 target_time_nanos);
  });
}

}  // extern "C"

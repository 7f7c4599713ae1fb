// The trampolines the engine calls. They run on whichever thread the engine chooses
// (its render threads for the GL slots, the platform thread for messages) and take no
// lock: the record's function fields are fixed before the engine starts.

#include "tarnex/embedder/embedder.hpp"
#include "tarnex/embedder/embedder_helper.h"

namespace {

using flutter::embedder::FlutterEngine;

// Read afresh at every call: the cell, not the engine, says which record is meant.
FlutterEngine& RecordOf(void* user_data) { return **static_cast<FlutterEngine**>(user_data); }

}  // namespace

extern "C" {

bool proxy_make_current(void* user_data) { return RecordOf(user_data).GLMakeCurrent(); }

bool proxy_clear_current(void* user_data) { return RecordOf(user_data).GLClearCurrent(); }

bool proxy_present(void* user_data) { return RecordOf(user_data).GLPresent(); }

uint32_t proxy_fbo_callback(void* user_data) {
  return static_cast<uint32_t>(RecordOf(user_data).GLFboCallback());
}

bool proxy_make_resource_current(void* user_data) {
  return RecordOf(user_data).GLMakeResourceCurrent();
}

void* proxy_gl_proc_resolver(void* user_data, const char* name) {
  return RecordOf(user_data).GLProcResolver(name);
}

// The engine's structure is gone when this returns; the record built here owns copies.
void proxy_platform_message_callback(const FlutterPlatformMessage* message, void* user_data) {
  flutter::embedder::PlatformMessage m;
  if (message->channel != nullptr) m.Channel = message->channel;
  if (message->message != nullptr && message->message_size > 0) {
    m.Message.assign(message->message, message->message + message->message_size);
  }
  m.ResponseHandle =
      reinterpret_cast<flutter::embedder::PlatformMessageResponseHandle>(message->response_handle);
  RecordOf(user_data).PlatfromMessage(m);
}

}  // extern "C"

// The trampolines the engine calls. They run on whichever thread the engine chooses
// (its render threads for the GL slots, the platform thread for messages) and take no
// lock: the record's function fields are fixed before the engine starts.

#include "tarnex/embedder/embedder.hpp"
#include "tarnex/embedder/embedder_helper.h"

namespace {

using flutter::embedder::FlutterEngine;

// Read afresh at every call: the cell, not the engine, says which record is meant.
FlutterEngine& recordOf(void* userData) { return **static_cast<FlutterEngine**>(userData); }

}  // namespace

extern "C" {

bool proxy_make_current(void* userData) { return recordOf(userData).GLMakeCurrent(); }

bool proxy_clear_current(void* userData) { return recordOf(userData).GLClearCurrent(); }

bool proxy_present(void* userData) { return recordOf(userData).GLPresent(); }

uint32_t proxy_fbo_callback(void* userData) {
  return static_cast<uint32_t>(recordOf(userData).GLFboCallback());
}

bool proxy_make_resource_current(void* userData) {
  return recordOf(userData).GLMakeResourceCurrent();
}

void* proxy_gl_proc_resolver(void* userData, const char* name) {
  return recordOf(userData).GLProcResolver(name);
}

// The engine's structure is gone when this returns; the record built here owns copies.
void proxy_platform_message_callback(const FlutterPlatformMessage* message, void* userData) {
  flutter::embedder::PlatformMessage m;
  if (message->channel != nullptr) m.Channel = message->channel;
  if (message->message != nullptr && message->message_size > 0) {
    m.Message.assign(message->message, message->message + message->message_size);
  }
  m.ResponseHandle =
      reinterpret_cast<flutter::embedder::PlatformMessageResponseHandle>(message->response_handle);
  recordOf(userData).PlatfromMessage(m);
}

}  // extern "C"

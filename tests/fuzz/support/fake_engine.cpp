/*
 * Plays the engine's side of the messenger's two calls by appending what each one carries to
 * process-wide lists, which the fuzzers read back. One mutex guards the lists, the current engine
 * handle and the platform thread's id, since calls may come from several threads. ResetFakeEngine
 * has to run first: until then the handle is null and the stored id matches no running thread.
 */
#include "tests/fuzz/support/fake_engine.hpp"

#include <algorithm>
#include <cstddef>
#include <mutex>

namespace tarnex::fuzz {
namespace {

struct Records {
  std::mutex mu;
  FlutterEngine engine = nullptr;
  std::thread::id platform_thread;
  std::vector<EngineMessage> messages;
  std::vector<EngineAnswer> answers;
};

Records& records() {
  static Records* r = new Records();  // never destroyed: calls may come during exit
  return *r;
}

// Copies the tail while the caller holds the lock, so the result stays valid after a Reset. The
// start is clamped: with 3 records, a |from| of 5 gives an empty list, not an iterator past the
// end.
template <class T>
std::vector<T> From(const std::vector<T>& records, size_t from) {
  return {records.begin() + static_cast<std::ptrdiff_t>(std::min(from, records.size())),
          records.end()};
}

}  // namespace

void ResetFakeEngine(FlutterEngine engine) {
  Records& r = records();
  std::lock_guard lock(r.mu);
  r.engine = engine;
  r.platform_thread = std::this_thread::get_id();
  r.messages.clear();
  r.answers.clear();
}

std::vector<EngineMessage> FakeEngineMessages(size_t from) {
  Records& r = records();
  std::lock_guard lock(r.mu);
  return From(r.messages, from);
}

std::vector<EngineAnswer> FakeEngineAnswers(size_t from) {
  Records& r = records();
  std::lock_guard lock(r.mu);
  return From(r.answers, from);
}

// Lets Settle poll for progress without copying the records on each round.
size_t FakeEngineAnswerCount() {
  Records& r = records();
  std::lock_guard lock(r.mu);
  return r.answers.size();
}

}  // namespace tarnex::fuzz

extern "C" {

FlutterEngineResult FlutterEngineSendPlatformMessage(FlutterEngine engine,
                                                     const FlutterPlatformMessage* message) {
  tarnex::fuzz::Records& r = tarnex::fuzz::records();
  std::lock_guard lock(r.mu);
  // A refused message leaves no record; null data is refused even when the size is 0.
  if (engine != r.engine || message == nullptr || message->channel == nullptr ||
      message->message == nullptr || message->struct_size != sizeof(FlutterPlatformMessage)) {
    return kInvalidArguments;
  }
  r.messages.push_back({message->channel,
                        flutter::Bytes(message->message, message->message + message->message_size),
                        message->response_handle != nullptr});
  return kSuccess;
}

FlutterEngineResult FlutterEngineSendPlatformMessageResponse(
    FlutterEngine engine, const FlutterPlatformMessageResponseHandle* handle, const uint8_t* data,
    size_t data_length) {
  tarnex::fuzz::Records& r = tarnex::fuzz::records();
  std::lock_guard lock(r.mu);
  if (data == nullptr) return kInvalidArguments;
  // A wrong engine or thread is recorded rather than refused, so that Settle can name the fault.
  // The handle is kept as a number and never dereferenced: PluginHost passes plain counters such
  // as 1 and 2.
  r.answers.push_back({reinterpret_cast<uintptr_t>(handle),
                       flutter::Bytes(data, data + data_length),
                       std::this_thread::get_id() == r.platform_thread, engine == r.engine});
  return kSuccess;
}

// The rest of the interface, which the loader requires and nothing here calls: the
// plugins never start an engine nor send it events.
FlutterEngineResult FlutterEngineRun(size_t, const FlutterRendererConfig*,
                                     const FlutterProjectArgs*, void*, FlutterEngine*) {
  return kInvalidArguments;
}

FlutterEngineResult FlutterEngineShutdown(FlutterEngine) { return kInvalidArguments; }

FlutterEngineResult FlutterEngineSendWindowMetricsEvent(FlutterEngine,
                                                        const FlutterWindowMetricsEvent*) {
  return kInvalidArguments;
}

FlutterEngineResult FlutterEngineSendPointerEvent(FlutterEngine, const FlutterPointerEvent*,
                                                  size_t) {
  return kInvalidArguments;
}

FlutterEngineResult __FlutterEngineFlushPendingTasksNow(void) { return kSuccess; }

}  // extern "C"

#pragma once

// The in-process side of the stand-in engine, for tests that link it: play the Dart
// side, choose how FlutterEngineRun answers, and read back what the host sent and
// which rules of the engine's contract it broke. Every function may be called from any
// thread; results are copies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#if defined(_WIN32)
#if defined(TARNEX_ENGINE_BUILDING)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define STANDIN_API __attribute__((visibility("default")))
#else
#define STANDIN_API
#endif

namespace standin {

// How an engine that runs AOT code (the stand-in's AOT builds) got the application's
// snapshots at FlutterEngineRun.
struct AotRun {
  std::string way;  // "aot_data", "snapshots", or "neither" / "both" (refused)
  // aot_data: the path given to FlutterEngineCreateAOTData. snapshots: the loaded file
  // whose symbols they are (Linux; empty elsewhere or when they are none).
  std::string elf_path;
  std::vector<uint64_t> snapshot_sizes;  // snapshots: the four sizes given
  // Read only when struct_size covers aot_data.
  bool shutdown_dart_vm_when_done = false;
  bool compositor_null = true;
  int64_t dart_old_gen_heap_size = 0;
  bool operator==(const AotRun&) const = default;
};

// FlutterEngineRun. A null pointer the host passed is std::nullopt (paths, argv entries).
struct RunCall {
  size_t version = 0;
  int32_t result = 0;            // what the stand-in answered
  size_t project_args_size = 0;  // FlutterProjectArgs::struct_size; 0 when the record was null
  int32_t renderer_type = -1;    // -1 when the renderer configuration was null
  size_t open_gl_size = 0;
  // Whether the 168 bytes after the 88-byte renderer configuration are zero: newer
  // engines read members there without a size check, as the stand-in does.
  bool renderer_tail_zero = false;
  int argc = 0;
  bool argv_null = false;
  std::vector<std::optional<std::string>> argv;
  std::optional<std::string> assets_path;
  std::optional<std::string> icu_data_path;
  // The struct_size of FlutterCustomTaskRunners and of its platform task runner; 0 when
  // the pointer was null (no task runner: the host flushes).
  size_t custom_task_runners_size = 0;
  size_t platform_task_runner_size = 0;
  // Only from the AOT builds, which alone add it to the record line.
  std::optional<AotRun> aot;
  bool operator==(const RunCall&) const = default;
};

// FlutterEngineSendWindowMetricsEvent. With a wrong struct_size only that is recorded.
struct MetricsCall {
  size_t struct_size = 0;
  size_t width = 0;
  size_t height = 0;
  double pixel_ratio = 0;
  bool operator==(const MetricsCall&) const = default;
};

struct PointerRecord {
  size_t struct_size = 0;
  int32_t phase = 0;
  size_t timestamp = 0;
  double x = 0;
  double y = 0;
  int32_t device = 0;
  int32_t signal_kind = 0;
  double scroll_delta_x = 0;
  double scroll_delta_y = 0;
  // Read only when struct_size covers them (80); 0 otherwise.
  int32_t device_kind = 0;
  int64_t buttons = 0;
  bool operator==(const PointerRecord&) const = default;
};

// FlutterEngineSendPointerEvent: the count the host gave and the events read, up to and
// including the first one with a wrong struct_size (only its size is filled in).
struct PointerCall {
  size_t count = 0;
  std::vector<PointerRecord> events;
  bool operator==(const PointerCall&) const = default;
};

// FlutterEngineSendPlatformMessage.
struct MessageCall {
  size_t struct_size = 0;
  std::string channel;
  std::vector<uint8_t> data;
  bool data_null = false;
  size_t size = 0;
  bool response_handle_null = true;
  // With a reply handle: the number of the reply it asked for (1, 2, ... per Reset), which
  // names it in ReplyCall; 0 without one.
  uint64_t reply = 0;
  bool operator==(const MessageCall&) const = default;
};

// The Dart side's reply to a host message (MessageCall::reply), as the engine handed it
// to the host's data callback on the platform thread. A message the Dart side never
// answers has none.
struct ReplyCall {
  uint64_t reply = 0;
  std::string channel;  // of the message answered
  std::vector<uint8_t> data;
  bool operator==(const ReplyCall&) const = default;
};

// FlutterEngineSendPlatformMessageResponse, for the Dart message with |id|.
struct ResponseCall {
  uint64_t id = 0;
  std::vector<uint8_t> data;
  bool data_null = false;
  size_t size = 0;
  bool operator==(const ResponseCall&) const = default;
};

// FlutterEngineShutdown, with the ids of the Dart messages whose reply never came.
struct ShutdownCall {
  std::vector<uint64_t> unanswered;
  bool operator==(const ShutdownCall&) const = default;
};

// One call the host made and the stand-in accepted for checking (calls with an unknown
// or stale engine handle are breaches only). |platform_thread|: made on the thread that
// called FlutterEngineRun.
struct HostCall {
  using Call =
      std::variant<RunCall, MetricsCall, PointerCall, MessageCall, ResponseCall, ShutdownCall,
                   ReplyCall>;
  bool platform_thread = false;
  Call call;
};

// What the live demo (scenario "demo_view": true) showed in one frame: the latest
// editing state, pointer and key event that the host sent, as it sent them.
struct DrawnView {
  std::string text;               // of the last TextInputClient.updateEditingState
  int64_t selection_base = -1;    // its UTF-16 offsets; the caret is at the extent
  int64_t selection_extent = -1;  // (-1 before any state came)
  bool pointer_inside = false;    // a pointer event came, and no removal since
  double pointer_x = 0;           // framebuffer pixels, from the top left
  double pointer_y = 0;
  bool pointer_down = false;  // after a down or a move, until an up or a hover
  int64_t pointer_buttons = 0;  // the mouse buttons of the last event (0 when not sent)
  std::string key;            // the last raw key event, e.g. "keydown V (86) +ctrl", or ""
  std::string cursor;         // the kind of the Dart side's last activateSystemCursor, or ""
  bool operator==(const DrawnView&) const = default;
};

// One frame the render thread presented.
struct Frame {
  int n = 0;  // 1 for the first frame after Reset
  size_t width = 0;
  size_t height = 0;
  uint32_t fbo = 0;    // what fbo_callback answered
  bool drawn = false;  // false when the resolver had no GL functions (no context)
  std::optional<DrawnView> view = std::nullopt;  // what the live demo showed, when it is on
  bool operator==(const Frame&) const = default;
};

// Forgets everything recorded, the settings, queued Dart messages and the record file.
// Meant for the start of a test, when no engine runs; an engine still running (a test
// that failed half-way) is stopped first, without a shutdown record.
STANDIN_API void Reset();

// How the next FlutterEngineRun that passes the contract checks answers: |result| 1, 2
// or 3 is returned as is; with |null_handle| it succeeds but hands back no handle.
STANDIN_API void SetRunBehaviour(int32_t result, bool null_handle);

// Queues a message from the Dart side, due |delay_ms| from now; it is delivered on the
// host's platform thread at the next __FlutterEngineFlushPendingTasksNow after that while
// an engine runs, or, when the host gave a platform task runner, posted to it as a task
// with that target time. Returns the message's id, which names it in ResponseTo,
// ResponseCall and ShutdownCall.
STANDIN_API uint64_t SendFromDart(std::string channel, std::vector<uint8_t> bytes,
                                  bool expects_response, uint32_t delay_ms = 0);

// How the Dart side answers the host's messages that carry a reply handle, as the
// scenario's "keys", "key_delay_ms", "escape_handled" and "replies" say (mode: legacy,
// today, late or never; |replies|: channel to reply bytes). Until the next Reset or Run.
STANDIN_API void SetDartReplies(const std::string& key_mode, uint32_t key_delay_ms,
                                bool escape_handled,
                                std::vector<std::pair<std::string, std::vector<uint8_t>>> replies);

// The Dart side's text field as it holds it (the "today" key modes edit it themselves;
// every mode follows the host's TextInputClient.updateEditingState).
struct DartField {
  bool focused = false;
  std::string text;
  int64_t selection_base = 0;  // UTF-16 offsets
  int64_t selection_extent = 0;
  bool operator==(const DartField&) const = default;
};
STANDIN_API DartField DartTextField();

// Everything the host sent, in order.
STANDIN_API std::vector<HostCall> Calls();

// The breaches of the engine's contract, in order, as one line of text each.
STANDIN_API std::vector<std::string> Breaches();

// The host's first answer to Dart message |id|, or nullopt while there is none.
STANDIN_API std::optional<std::vector<uint8_t>> ResponseTo(uint64_t id);

STANDIN_API std::vector<Frame> Frames();
STANDIN_API int FramesPresented();

// A record as its line of the record file (without the line break), for failure
// messages; GoogleTest prints the records through PrintTo below.
STANDIN_API std::string ToJson(const HostCall& call);
STANDIN_API std::string ToJson(const HostCall::Call& call);
STANDIN_API std::string ToJson(const Frame& frame);

inline void PrintTo(const HostCall& c, std::ostream* os) { *os << ToJson(c); }
inline void PrintTo(const RunCall& c, std::ostream* os) { *os << ToJson(HostCall::Call(c)); }
inline void PrintTo(const MetricsCall& c, std::ostream* os) { *os << ToJson(HostCall::Call(c)); }
inline void PrintTo(const PointerCall& c, std::ostream* os) { *os << ToJson(HostCall::Call(c)); }
inline void PrintTo(const MessageCall& c, std::ostream* os) { *os << ToJson(HostCall::Call(c)); }
inline void PrintTo(const ResponseCall& c, std::ostream* os) { *os << ToJson(HostCall::Call(c)); }
inline void PrintTo(const ReplyCall& c, std::ostream* os) { *os << ToJson(HostCall::Call(c)); }
inline void PrintTo(const ShutdownCall& c, std::ostream* os) { *os << ToJson(HostCall::Call(c)); }
inline void PrintTo(const Frame& f, std::ostream* os) { *os << ToJson(f); }

// The calls of one kind, in order.
template <class T>
std::vector<T> CallsOf() {
  std::vector<T> out;
  for (const HostCall& c : Calls()) {
    if (const T* t = std::get_if<T>(&c.call)) out.push_back(*t);
  }
  return out;
}

}  // namespace standin

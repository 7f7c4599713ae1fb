#pragma once

// The binding to the engine library: one record per engine instance, the calls that
// start and stop it, send it events and messages, and the records exchanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace flutter::embedder {

class AotApplication;

// The engine's result code, passed through unchanged (3 = internal inconsistency
// has no constant but can reach the caller).
using Result = int32_t;
inline constexpr Result ResultSuccess = 0;
inline constexpr Result ResultInvalidLibraryVersion = 1;
inline constexpr Result ResultInvalidArguments = 2;

using PointerPhase = int32_t;
inline constexpr PointerPhase PointerPhaseCancel = 0;
inline constexpr PointerPhase PointerPhaseUp = 1;
inline constexpr PointerPhase PointerPhaseDown = 2;
inline constexpr PointerPhase PointerPhaseMove = 3;
inline constexpr PointerPhase PointerPhaseAdd = 4;
inline constexpr PointerPhase PointerPhaseRemove = 5;
inline constexpr PointerPhase PointerPhaseHover = 6;

using PointerSignalKind = int32_t;
inline constexpr PointerSignalKind PointerSignalKindNone = 0;
inline constexpr PointerSignalKind PointerSignalKindScroll = 1;

// The mouse buttons held, as bits of PointerEvent::Buttons.
using PointerButtons = int64_t;
inline constexpr PointerButtons PointerButtonPrimary = 1;
inline constexpr PointerButtons PointerButtonSecondary = 2;
inline constexpr PointerButtons PointerButtonMiddle = 4;
inline constexpr PointerButtons PointerButtonBack = 8;
inline constexpr PointerButtons PointerButtonForward = 16;

struct PointerEvent {
  PointerPhase Phase = PointerPhaseCancel;
  int64_t Timestamp = 0;  // microseconds, monotonic clock; handed over bit for bit
  double X = 0;           // framebuffer pixels
  double Y = 0;
  PointerSignalKind SignalKind = PointerSignalKindNone;
  double ScrollDeltaX = 0;
  double ScrollDeltaY = 0;
  PointerButtons Buttons = 0;  // every event comes from the mouse, with the buttons held
};

struct WindowMetricsEvent {
  int64_t Width = 0;  // framebuffer pixels
  int64_t Height = 0;
  double PixelRatio = 0;
};

// The engine's opaque reply handle as an integer; 0 = the sender expects no reply.
using PlatformMessageResponseHandle = uintptr_t;

struct PlatformMessage {
  std::string Channel;
  std::vector<uint8_t> Message;
  PlatformMessageResponseHandle ResponseHandle = 0;

  bool ExpectsResponse() const { return ResponseHandle != 0; }
};

// The Dart side's reply to a message the host sent (empty for an empty reply).
using ReplyFunc = std::function<void(std::vector<uint8_t> reply)>;

// A task the engine posted for the platform thread; handed back to RunTask unchanged.
struct Task {
  uintptr_t Runner = 0;  // the engine's runner handle
  uint64_t Id = 0;
  bool operator==(const Task&) const = default;
};

// The binding record of one engine instance. Made only by NewFlutterEngine; the
// registry keeps every record alive until the process ends.
// The application sets every function field and both paths before Run and never
// changes them afterwards: the trampolines call them without a test, on the engine's
// threads (the GL fields) or the main thread (PlatfromMessage).
struct FlutterEngine {
  void* Engine = nullptr;  // the engine's handle, written by the engine during Run
  int64_t index = 0;       // position in the registry

  std::function<bool()> GLMakeCurrent;
  std::function<bool()> GLClearCurrent;
  std::function<bool()> GLPresent;
  std::function<int32_t()> GLFboCallback;
  std::function<bool()> GLMakeResourceCurrent;
  std::function<void*(const char*)> GLProcResolver;
  // Receives every platform message the engine sends, on the thread that called Run,
  // inside FlutterEngineFlushPendingTasksNow. (The field's name is spelled this way.)
  std::function<void(PlatformMessage&)> PlatfromMessage;
  // When PostTask is set, Run hands the engine a platform task runner: the engine calls
  // PostTask from any of its threads for each task of the platform thread, with the time
  // it is due on CurrentTime's clock, and delivers platform messages inside RunTask
  // instead of the flush. RunsTaskOnCurrentThread (any thread) says whether the caller
  // is the thread that called Run. Both must be set together, and only when
  // HasTaskRunners().
  std::function<void(const Task&, uint64_t target_nanos)> PostTask;
  std::function<bool()> RunsTaskOnCurrentThread;

  std::string AssetsPath;
  std::string IcuDataPath;
  // For an engine that runs AOT code: the application's snapshots, which Run hands over.
  // Must outlive the engine's shutdown. Null for a JIT engine, which gets none of them.
  const AotApplication* Aot = nullptr;

  // Starts the engine. |user_data| is handed back to every trampoline: it must be the
  // address of a `FlutterEngine*` cell that holds this record's address and stays valid
  // until Shutdown has returned (the trampolines read it afresh at each call). |vm_args|
  // becomes the engine's command line, element 0 included; an empty path reaches the
  // engine as an empty string. The engine copies what it keeps during the call.
  // Returns ResultInvalidArguments when the engine succeeds but hands back no handle,
  // and ResultInvalidLibraryVersion when the engine library cannot be loaded (LoadEngine
  // in engine_library.hpp says why).
  // Aborts on a record not made by NewFlutterEngine. Main thread only.
  Result Run(void* user_data, const std::vector<std::string>& vm_args);

  // Shuts the engine down. Main thread only; the record must not be used for engine
  // calls afterwards.
  Result Shutdown();

  // The event and message calls, on the caller's thread, only between a successful Run
  // and Shutdown. Each returns the engine's result unchanged. The engine copies the
  // channel and the bytes during the call, so nothing handed over outlives it; an empty
  // message or reply still reaches the engine as a valid pointer with size 0.
  Result SendPointerEvent(const PointerEvent& event);
  Result SendWindowMetricsEvent(const WindowMetricsEvent& event);
  Result SendPlatformMessage(const PlatformMessage& message);
  // Sends |message| (its ResponseHandle is ignored) with a reply handle of its own: the
  // engine calls |on_reply| once, on the thread that called Run, when the Dart side
  // answers. Not called when this returns a failure (making the handle or the send
  // failed), nor for a reply that has not come by Shutdown. Needs HasResponseHandles();
  // main thread only.
  Result SendPlatformMessage(const PlatformMessage& message, ReplyFunc on_reply);
  // Main thread only (the engine's contract).
  Result SendPlatformMessageResponse(PlatformMessageResponseHandle response_to,
                                     const std::vector<uint8_t>& encoded_message);

  // Runs a task the engine posted, once, on the thread that called Run, not before its
  // target time and only before Shutdown. Needs HasTaskRunners().
  Result RunTask(const Task& task);
};

// Whether the loaded engine offers custom task runners (FlutterEngineRunTask and
// FlutterEngineGetCurrentTime). Any thread.
bool HasTaskRunners();

// Whether the loaded engine hands back replies to the host's messages
// (FlutterPlatformMessageCreateResponseHandle and ...ReleaseResponseHandle). Any thread.
bool HasResponseHandles();

// The engine's clock for task target times, in nanoseconds (monotonic). Needs
// HasTaskRunners(). Any thread.
uint64_t CurrentTime();

// Makes a new binding record and enters it in the registry. Any thread.
std::shared_ptr<FlutterEngine> NewFlutterEngine();

// Lets the engine run the tasks it has queued for the calling (main) thread; incoming
// platform messages are delivered inside this call.
void FlutterEngineFlushPendingTasksNow();

}  // namespace flutter::embedder

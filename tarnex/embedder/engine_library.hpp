#pragma once

// The engine library, loaded at run time the way an application meets the real engine:
// the shared library beside the executable is opened when the application starts and
// its entry points are looked up by name. Nothing links the engine at build time, so one
// runner works with the stand-in and with any engine build of the same interface.

#include "tarnex/embedder/embedder.h"
#include "tarnex/error.hpp"

namespace flutter::embedder {

// The engine library's file name: libflutter_engine.so, or flutter_engine.dll on Windows.
extern const char* const engine_library_name;

// The entry points of the embedder interface, resolved from the engine library.
struct EngineProcs {
  decltype(&::FlutterEngineRun) Run = nullptr;
  decltype(&::FlutterEngineShutdown) Shutdown = nullptr;
  decltype(&::FlutterEngineSendWindowMetricsEvent) SendWindowMetricsEvent = nullptr;
  decltype(&::FlutterEngineSendPointerEvent) SendPointerEvent = nullptr;
  decltype(&::FlutterEngineSendPlatformMessage) SendPlatformMessage = nullptr;
  decltype(&::FlutterEngineSendPlatformMessageResponse) SendPlatformMessageResponse = nullptr;
  decltype(&::__FlutterEngineFlushPendingTasksNow) FlushPendingTasksNow = nullptr;
  // Optional: null for an engine without custom task runners, which still loads.
  decltype(&::FlutterEngineRunTask) RunTask = nullptr;
  decltype(&::FlutterEngineGetCurrentTime) GetCurrentTime = nullptr;
  // Optional: only engines that run ahead-of-time compiled code have them.
  decltype(&::FlutterEngineRunsAOTCompiledDartCode) RunsAOTCompiledDartCode = nullptr;
  decltype(&::FlutterEngineCreateAOTData) CreateAOTData = nullptr;
  decltype(&::FlutterEngineCollectAOTData) CollectAOTData = nullptr;
  // Optional: null for an engine that cannot hand the Dart side's replies back.
  decltype(&::FlutterPlatformMessageCreateResponseHandle) CreateResponseHandle = nullptr;
  decltype(&::FlutterPlatformMessageReleaseResponseHandle) ReleaseResponseHandle = nullptr;
};

// Opens the engine library in the executable's directory (symbolic links resolved) and
// resolves every entry point, the optional ones when it has them. The first call does the
// work; each later call returns its outcome. A failure names the file and the cause: the
// system loader's message, or the entry point the library lacks. The library stays loaded
// until the process ends. Any thread.
Error LoadEngine();

// The entry points: all set after LoadEngine() succeeded (the optional ones only when the
// library has them), all null otherwise. Any thread.
const EngineProcs& Engine();

}  // namespace flutter::embedder

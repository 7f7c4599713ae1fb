#include "tarnex/embedder/engine_library.hpp"

#include <filesystem>
#include <string>

#include "tarnex/internal/execpath/path.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace flutter::embedder {

#ifdef _WIN32
const char* const engine_library_name = "flutter_engine.dll";
#else
const char* const engine_library_name = "libflutter_engine.so";
#endif

namespace {

struct Loaded {
  EngineProcs procs;
  Error err;
};

#ifdef _WIN32
using Library = HMODULE;

Result<Library> Open(const std::string& path) {
  // Wide, from UTF-8, so that a folder whose name is not ASCII works; the altered search
  // path lets the engine's own DLLs be found beside it.
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  Library library = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr)
    return {nullptr, Error(path + ": " + execpath::SystemMessage(GetLastError()))};
  return {library, {}};
}

void* Symbol(Library library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(library, name));
}
#else
using Library = void*;

Result<Library> Open(const std::string& path) {
  // RTLD_NOW: a library that cannot resolve its own dependencies fails here, with the
  // loader's message, rather than in the middle of a call.
  Library library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return {nullptr, Error(dlerror())};
  return {library, {}};
}

void* Symbol(Library library, const char* name) { return dlsym(library, name); }
#endif

// Casts |symbol| to the entry point's type; a data pointer from the loader is the
// function's address on every platform this runs on.
template <class F>
void Assign(F& out, void* symbol) {
  out = reinterpret_cast<F>(symbol);
}

Loaded Load() {
  Loaded loaded;
  auto [exe, exe_err] = execpath::ResolveExecutablePath();
  if (exe_err) {
    loaded.err = Error::Wrap("failed to resolve path for executable", exe_err);
    return loaded;
  }
  const std::string path = execpath::Join(execpath::Dir(exe), engine_library_name);
  auto [library, open_err] = Open(path);
  if (open_err) {
    loaded.err = open_err;
    return loaded;
  }

  EngineProcs procs;
  struct Entry {
    const char* name;
    void (*assign)(EngineProcs&, void*);
  };
  const Entry entries[] = {
      {"FlutterEngineRun", [](EngineProcs& p, void* s) { Assign(p.Run, s); }},
      {"FlutterEngineShutdown", [](EngineProcs& p, void* s) { Assign(p.Shutdown, s); }},
      {"FlutterEngineSendWindowMetricsEvent",
       [](EngineProcs& p, void* s) { Assign(p.SendWindowMetricsEvent, s); }},
      {"FlutterEngineSendPointerEvent",
       [](EngineProcs& p, void* s) { Assign(p.SendPointerEvent, s); }},
      {"FlutterEngineSendPlatformMessage",
       [](EngineProcs& p, void* s) { Assign(p.SendPlatformMessage, s); }},
      {"FlutterEngineSendPlatformMessageResponse",
       [](EngineProcs& p, void* s) { Assign(p.SendPlatformMessageResponse, s); }},
      {"__FlutterEngineFlushPendingTasksNow",
       [](EngineProcs& p, void* s) { Assign(p.FlushPendingTasksNow, s); }},
  };
  for (const Entry& entry : entries) {
    void* symbol = Symbol(library, entry.name);
    if (symbol == nullptr) {
      // Left loaded, like a library that loads: the process ends soon after.
      loaded.err = Error(path + ": no entry point " + entry.name);
      return loaded;
    }
    entry.assign(procs, symbol);
  }
  // Engines older than custom task runners lack these; the host then flushes.
  const Entry optional[] = {
      {"FlutterEngineRunTask", [](EngineProcs& p, void* s) { Assign(p.RunTask, s); }},
      {"FlutterEngineGetCurrentTime", [](EngineProcs& p, void* s) { Assign(p.GetCurrentTime, s); }},
      // A JIT engine lacks these; the others take the application's app.so through them.
      {"FlutterEngineRunsAOTCompiledDartCode",
       [](EngineProcs& p, void* s) { Assign(p.RunsAOTCompiledDartCode, s); }},
      {"FlutterEngineCreateAOTData", [](EngineProcs& p, void* s) { Assign(p.CreateAOTData, s); }},
      {"FlutterEngineCollectAOTData",
       [](EngineProcs& p, void* s) { Assign(p.CollectAOTData, s); }},
      // Engines without these cannot hand back the Dart side's replies.
      {"FlutterPlatformMessageCreateResponseHandle",
       [](EngineProcs& p, void* s) { Assign(p.CreateResponseHandle, s); }},
      {"FlutterPlatformMessageReleaseResponseHandle",
       [](EngineProcs& p, void* s) { Assign(p.ReleaseResponseHandle, s); }},
  };
  for (const Entry& entry : optional) {
    if (void* symbol = Symbol(library, entry.name)) entry.assign(procs, symbol);
  }
  loaded.procs = procs;
  return loaded;
}

// Loaded on first use, once per process; the initialisation of a local static is
// thread-safe.
const Loaded& TheLibrary() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

Error LoadEngine() { return TheLibrary().err; }

const EngineProcs& Engine() { return TheLibrary().procs; }

}  // namespace flutter::embedder

#pragma once

// An application's ahead-of-time compiled code (app.so), for an engine that runs it (a
// profile or release engine). A JIT engine (debug) takes none and is left as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tarnex/embedder/embedder.h"
#include "tarnex/error.hpp"

namespace flutter::embedder {

// The engine's snapshots of app.so, handed over in the project arguments, in one of two
// ways: through the engine's FlutterEngineCreateAOTData when it has it, otherwise (Linux
// only) as the four snapshot symbols of app.so loaded into the process. Must outlive the
// engine's shutdown: its destructor collects the engine's AOT data.
class AotApplication {
 public:
  AotApplication(const AotApplication&) = delete;
  AotApplication& operator=(const AotApplication&) = delete;
  ~AotApplication();

  // Sets the members of |args| that hand the snapshots over, struct_size among them.
  void AddTo(FlutterProjectArgsWithAOTData& args) const;

 private:
  friend flutter::Result<std::unique_ptr<AotApplication>> LoadAotApplication(const std::string&);
  AotApplication() = default;

  FlutterEngineAOTData data_ = nullptr;
  std::array<const uint8_t*, 4> snapshots_{};
  std::array<size_t, 4> sizes_{};
};

// Whether the loaded engine runs AOT code (FlutterEngineRunsAOTCompiledDartCode, looked up
// at run time; an engine without it runs JIT code). Needs LoadEngine() to have succeeded.
bool RunsAOTCompiledDartCode();

// For an engine that runs AOT code, reads app.so at |path| (app.so beside the executable
// when empty) and readies it for the engine; null for a JIT engine. The error names the
// file and says what is wrong with it: missing, not an ELF file, without a snapshot
// symbol, refused by FlutterEngineCreateAOTData (with its result code), or not loadable
// in place of it. Main thread, before the engine runs.
flutter::Result<std::unique_ptr<AotApplication>> LoadAotApplication(const std::string& path);

// What a JIT engine's refusal with |result| most likely means when |assets_path| holds no
// kernel_blob.bin: the rest of the refusal's line, starting with ", "; empty otherwise.
std::string MissingKernelHint(int32_t result, const std::string& assets_path);

}  // namespace flutter::embedder

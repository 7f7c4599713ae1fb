/*
 * Finds the application's compiled code, checks it and hands it to an engine that runs such code.
 * LoadAotApplication settles the path, reads the file's snapshot symbols and then either has the
 * engine create its own data object or loads the library and notes four addresses and sizes. AddTo
 * later writes whichever of the two was prepared into the project arguments, with data_ telling
 * them apart. The object must stay alive while the engine runs, since its destructor gives the
 * engine's data back.
 */
#include "tarnex/embedder/aot.hpp"

#include <filesystem>
#include <system_error>

#include "tarnex/embedder/elf.hpp"
#include "tarnex/embedder/engine_library.hpp"
#include "tarnex/internal/execpath/path.hpp"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace flutter::embedder {
namespace {

std::filesystem::path PathOf(const std::string& utf8) {
  // Going through u8string makes the path read its bytes as UTF-8; a plain string would be taken
  // in the system's own encoding on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

const char* ResultName(FlutterEngineResult result) {
  switch (result) {
    case kInvalidLibraryVersion:
      return "invalid library version";
    case kInvalidArguments:
      return "invalid arguments";
    case kInternalInconsistency:
      return "internal inconsistency";
    default:
      return "unknown result code";
  }
}

}  // namespace

AotApplication::~AotApplication() {
  // The engine that ran with the data has shut down (and its VM with it) by now.
  if (data_ != nullptr) Engine().CollectAOTData(data_);
}

void AotApplication::AddTo(FlutterProjectArgsWithAOTData& args) const {
  if (data_ != nullptr) {
    // The larger size tells the engine that the members after the first version's are there to be
    // read, which is why each one set below needs a meaningful value.
    args.args.struct_size = sizeof(FlutterProjectArgsWithAOTData);
    args.shutdown_dart_vm_when_done = true;  // else the data may not be collected
    args.compositor = nullptr;
    args.dart_old_gen_heap_size = -1;
    args.aot_data = data_;
    return;
  }
  // The first version's members: struct_size stays as it is.
  args.args.vm_snapshot_data = snapshots_[0];
  args.args.vm_snapshot_data_size = sizes_[0];
  args.args.vm_snapshot_instructions = snapshots_[1];
  args.args.vm_snapshot_instructions_size = sizes_[1];
  args.args.isolate_snapshot_data = snapshots_[2];
  args.args.isolate_snapshot_data_size = sizes_[2];
  args.args.isolate_snapshot_instructions = snapshots_[3];
  args.args.isolate_snapshot_instructions_size = sizes_[3];
}

bool RunsAOTCompiledDartCode() {
  // The pointer is null when the engine lacks the function, and such an engine counts as JIT.
  const auto runs_aot = Engine().RunsAOTCompiledDartCode;
  return runs_aot != nullptr && runs_aot();
}

flutter::Result<std::unique_ptr<AotApplication>> LoadAotApplication(const std::string& configured) {
  // Null without an error: a JIT engine needs no app.so, and a configured path is ignored.
  if (!RunsAOTCompiledDartCode()) return {nullptr, {}};
  const std::string prefix = "loading the application's AOT code";
  std::string path = configured;
  if (path.empty()) {
    auto [exe, err] = execpath::ExecPath();
    if (err) return {nullptr, Error::Wrap("failed to resolve path for executable", err)};
    path = execpath::Join(execpath::Dir(exe), "app.so");
  }
  std::error_code ec;
  // With ec the check does not throw; a path that cannot be examined is reported as missing.
  if (!std::filesystem::exists(PathOf(path), ec)) {
    return {nullptr, Error(prefix + ": " + path +
                           ": no such file (the engine runs ahead-of-time compiled code, a "
                           "profile or release engine: it needs the app.so that `flutter build` "
                           "makes for a profile or release build)")};
  }
  // Read by the runner in both ways, so that a wrong file gets the same line whichever the
  // engine takes.
  auto [elf, elf_err] = ReadSnapshotSymbols(path);
  if (elf_err) return {nullptr, Error::Wrap(prefix + ": " + path, elf_err)};

  std::unique_ptr<AotApplication> app(new AotApplication());
  // Both functions are required, as data that is created must also be collected by the destructor.
  if (Engine().CreateAOTData != nullptr && Engine().CollectAOTData != nullptr) {
    const FlutterEngineAOTDataSource source{kFlutterEngineAOTDataSourceTypeElfPath, path.c_str()};
    const FlutterEngineResult result = Engine().CreateAOTData(&source, &app->data_);
    if (result != kSuccess || app->data_ == nullptr) {
      app->data_ = nullptr;  // nothing to collect
      return {nullptr, Error(prefix + ": " + path + ": FlutterEngineCreateAOTData returned result " +
                             "code " + std::to_string(result) + " (" + ResultName(result) + ")")};
    }
    return {std::move(app), {}};
  }
#ifdef _WIN32
  return {nullptr, Error(prefix + ": the engine has no FlutterEngineCreateAOTData, and app.so can "
                                  "be loaded in its place only on Linux")};
#else
  // Only this way needs the sizes, because the engine is handed them beside the addresses.
  for (size_t i = 0; i < elf.symbols.size(); ++i) {
    if (elf.symbols[i].size == 0) {
      return {nullptr, Error(prefix + ": " + path + ": symbol " + snapshot_symbol_names[i] +
                             " has size 0")};
    }
  }
  // A path with a slash, or dlopen would search the library path for the name. Kept
  // loaded until the process ends: the engine runs the code in place.
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  // RTLD_NOW resolves everything at once, so an unusable library fails here rather than while the
  // engine runs; RTLD_LOCAL keeps its symbols out of other libraries' lookups.
  void* library = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return {nullptr, Error::Wrap(prefix, Error(dlerror()))};
  for (size_t i = 0; i < elf.symbols.size(); ++i) {
    // dlsym gives an address but no size, so the size comes from the symbol table read earlier.
    // Both follow the order of snapshot_symbol_names, and AddTo relies on it: 0 and 1 are the VM's
    // data and instructions, 2 and 3 the isolate's.
    app->snapshots_[i] = static_cast<const uint8_t*>(dlsym(library, snapshot_symbol_names[i]));
    app->sizes_[i] = static_cast<size_t>(elf.symbols[i].size);
    if (app->snapshots_[i] == nullptr) {
      return {nullptr, Error(prefix + ": " + path + ": the loader finds no symbol " +
                             snapshot_symbol_names[i])};
    }
  }
  return {std::move(app), {}};
#endif
}

std::string MissingKernelHint(int32_t result, const std::string& assets_path) {
  // The hint fits only a JIT engine that refused its arguments; another result code, or an engine
  // running AOT code, gets an empty string.
  if (result != kInvalidArguments || RunsAOTCompiledDartCode()) return "";
  const std::string kernel = execpath::Join(assets_path, "kernel_blob.bin");
  std::error_code ec;
  // With the kernel file in place the refusal has some other cause, so nothing is added.
  if (std::filesystem::exists(PathOf(kernel), ec)) return "";
  return ", likely because " + kernel +
         " is missing: this engine runs JIT-compiled Dart code (a debug engine) and needs a debug "
         "bundle, or use a profile or release engine with the application's app.so";
}

}  // namespace flutter::embedder

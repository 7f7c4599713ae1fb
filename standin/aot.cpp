// The stand-in as an engine that runs ahead-of-time compiled code (its AOT builds): it says
// so, takes the application's app.so through FlutterEngineCreateAOTData (unless built
// without it, as older engines are) or as the four snapshot symbols, and holds the host to
// the engine's rules for them.

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "standin/internal.hpp"
#include "tarnex/embedder/elf.hpp"

#ifndef _WIN32
#include <dlfcn.h>
#endif

using flutter::embedder::snapshot_symbol_names;

// Never freed, so that a second collection is safe to look up.
struct FlutterEngineAOTDataOpaque {
  // Ids count up from 1 in creation order. Record lines use 0 when there is no object to name, as
  // after a failed creation or for an unknown handle.
  uint64_t id = 0;
};

namespace standin::internal {
namespace {

// The bookkeeping for one handle, kept in a map beside it instead of inside it, so a handle can be
// judged before its memory is read.
struct AotData {
  // Used as an identity to compare, never dereferenced here. It stays null for data that no engine
  // ran with, and such data may be collected at once.
  const void* engine = nullptr;  // the engine that ran with it, if one did
  bool engine_shut_down = false;
  // Copied from the run's arguments. A later collect is refused if the engine ran with this false.
  bool shutdown_dart_vm_when_done = false;
  // Entries stay in the map after collection; this flag is what tells a second collection, or a
  // run with collected data, from an unknown handle.
  bool collected = false;
};

// Its own lock, never held while the state's is taken.
struct AotState {
  std::mutex mutex;
  uint64_t next_id = 1;
  // Keyed by address, so a pointer from the host is looked up before anything behind it is
  // touched.
  std::map<const FlutterEngineAOTDataOpaque*, AotData> data;
  // Owns the handles and does not shrink. If an object were freed, a new one could get its
  // address, and a stale handle would pass for the new data.
  std::vector<std::unique_ptr<FlutterEngineAOTDataOpaque>> objects;
};

// Allocated once and not destroyed, so the exit handler can still use it whatever the order of
// static destruction.
AotState& TheAotState() {
  static AotState* s = new AotState;
  return *s;
}

// At the process's end: the host must collect what it made, once its engine shut down.
[[maybe_unused]] void BreachUncollected() {
  AotState& a = TheAotState();
  // Ids are gathered under the lock and reported after its release, so ReportBreach does not run
  // with this lock held. The other functions here do the same with their breach text.
  std::vector<uint64_t> never;
  {
    std::lock_guard lock(a.mutex);
    for (const auto& [object, data] : a.data) {
      if (!data.collected) never.push_back(object->id);
    }
  }
  for (uint64_t id : never) ReportBreach("aot_data " + std::to_string(id) + " never collected");
}

// The snapshot members of the first version, in the order of snapshot_symbol_names.
std::array<std::pair<const uint8_t*, size_t>, 4> Snapshots(const FlutterProjectArgs& args) {
  // Each pair is pointer and size. CheckSnapshots uses one index for this array, kSnapshotMembers
  // and the ELF symbols, so a change of order in one must be made in the others.
  return {{{args.vm_snapshot_data, args.vm_snapshot_data_size},
           {args.vm_snapshot_instructions, args.vm_snapshot_instructions_size},
           {args.isolate_snapshot_data, args.isolate_snapshot_data_size},
           {args.isolate_snapshot_instructions, args.isolate_snapshot_instructions_size}}};
}

const char* const kSnapshotMembers[] = {"vm_snapshot_data", "vm_snapshot_instructions",
                                        "isolate_snapshot_data", "isolate_snapshot_instructions"};

// Checks that the snapshots given are the four symbols of one loaded ELF with the sizes its
// symbol table gives them, and records the file. Linux only: nowhere else can a host load
// app.so.
void CheckSnapshots(const FlutterProjectArgs& args, AotRun& out) {
  const auto snapshots = Snapshots(args);
  // Sizes are recorded before any check, so the record has them even when the file cannot be
  // found, and also on Windows, where nothing else is checked.
  for (size_t i = 0; i < snapshots.size(); ++i) out.snapshot_sizes.push_back(snapshots[i].second);
#ifndef _WIN32
  Dl_info info{};
  // The first snapshot decides which file is meant; the loop below then holds all four to that
  // file.
  if (dladdr(snapshots[0].first, &info) == 0 || info.dli_fname == nullptr) {
    ReportBreach("FlutterEngineRun: vm_snapshot_data is in no loaded file");
    return;
  }
  out.elf_path = info.dli_fname;
  auto [elf, err] = flutter::embedder::ReadSnapshotSymbols(out.elf_path);
  if (err) {
    ReportBreach("FlutterEngineRun: the snapshots' file " + out.elf_path + ": " + err.Text());
    return;
  }
  for (size_t i = 0; i < snapshots.size(); ++i) {
    const std::string member = std::string("FlutterEngineRun: ") + kSnapshotMembers[i];
    Dl_info at{};
    // dladdr finds the nearest symbol at or below an address, so the name alone is not enough: a
    // pointer one byte into the data would get the same name. The start address must match too,
    // and the file name rules out an equal symbol in another library.
    if (dladdr(snapshots[i].first, &at) == 0 || at.dli_saddr != snapshots[i].first ||
        at.dli_sname == nullptr || std::string(at.dli_sname) != snapshot_symbol_names[i] ||
        at.dli_fname == nullptr || out.elf_path != at.dli_fname) {
      ReportBreach(member + " is not the symbol " + snapshot_symbol_names[i] + " of " +
                   out.elf_path);
    } else if (snapshots[i].second != elf.symbols[i].size) {
      // Sizes are compared only once the symbol is right. With symbols of 64 and 96 bytes whose
      // sizes were swapped, the first message reads "vm_snapshot_data_size 96, the symbol has 64".
      ReportBreach(member + "_size " + std::to_string(snapshots[i].second) + ", the symbol has " +
                   std::to_string(elf.symbols[i].size));
    }
  }
#endif
}

}  // namespace

// Checks how the host supplied its compiled code and notes what it found in the output record.
// Some breaches refuse the run with kInvalidArguments; others are reported while the run goes on.
FlutterEngineResult CheckAotRun(const FlutterProjectArgs& args, AotRun& out) {
  // struct_size tells how much of the struct the caller has. The wider view is read only when it
  // is covered, since a smaller struct ends before those members.
  const bool covers = args.struct_size >= sizeof(FlutterProjectArgsWithAOTData);
  const auto* full = reinterpret_cast<const FlutterProjectArgsWithAOTData*>(&args);
  const FlutterEngineAOTData aot_data = covers ? full->aot_data : nullptr;
  if (covers) {
    out.shutdown_dart_vm_when_done = full->shutdown_dart_vm_when_done;
    out.compositor_null = full->compositor == nullptr;
    out.dart_old_gen_heap_size = full->dart_old_gen_heap_size;
  }
  const auto snapshots = Snapshots(args);
  bool any_snapshot = false;
  // A pointer or a size alone already counts as given. Null data with size 64 is thus taken as the
  // snapshot way and refused below for its null pointer, not reported as "neither".
  for (const auto& [data, size] : snapshots) any_snapshot = any_snapshot || data != nullptr || size != 0;

  if (aot_data != nullptr && any_snapshot) {
    out.way = "both";
    ReportBreach("FlutterEngineRun: both aot_data and snapshots given");
    return kInvalidArguments;
  }
  if (aot_data == nullptr && !any_snapshot) {
    out.way = "neither";
    ReportBreach(
        "FlutterEngineRun: neither aot_data nor snapshots given to an engine that runs AOT code");
    return kInvalidArguments;
  }
  if (!out.compositor_null) {
    ReportBreach("FlutterEngineRun: a compositor given; the stand-in draws through the renderer");
    return kInvalidArguments;
  }
  if (aot_data == nullptr) {
    out.way = "snapshots";
    for (size_t i = 0; i < snapshots.size(); ++i) {
      if (snapshots[i].first == nullptr || snapshots[i].second == 0) {
        ReportBreach(std::string("FlutterEngineRun: ") + kSnapshotMembers[i] + " null or of size 0");
        return kInvalidArguments;
      }
    }
    // Mismatches found here are reported but do not change the result, so the run still succeeds.
    CheckSnapshots(args, out);
    return kSuccess;
  }

  out.way = "aot_data";
  AotState& a = TheAotState();
  std::string breach;
  {
    std::lock_guard lock(a.mutex);
    const auto it = a.data.find(aot_data);  // by address only: an unknown one is not read
    if (it == a.data.end()) {
      breach = "FlutterEngineRun: aot_data not made by FlutterEngineCreateAOTData";
    } else if (it->second.collected) {
      breach = "FlutterEngineRun: aot_data " + std::to_string(aot_data->id) + " already collected";
    }
  }
  if (!breach.empty()) {
    ReportBreach(breach);
    return kInvalidArguments;
  }
  // Also a report without a refusal: the run may start, but FlutterEngineCollectAOTData will
  // refuse this data afterwards.
  if (!out.shutdown_dart_vm_when_done) {
    ReportBreach(
        "FlutterEngineRun: aot_data with shutdown_dart_vm_when_done false (it may then never be "
        "collected)");
  }
  return kSuccess;
}

// Ties the data to the engine running with it, which the collect rules depend on. Snapshot runs
// have a null handle, which is not in the map, so they leave at the lookup.
void AotEngineRuns(const FlutterProjectArgs& args, const void* engine) {
  if (args.struct_size < sizeof(FlutterProjectArgsWithAOTData)) return;
  const auto& full = reinterpret_cast<const FlutterProjectArgsWithAOTData&>(args);
  AotState& a = TheAotState();
  std::lock_guard lock(a.mutex);
  const auto it = a.data.find(full.aot_data);
  if (it == a.data.end()) return;
  it->second.engine = engine;
  it->second.shutdown_dart_vm_when_done = full.shutdown_dart_vm_when_done;
}

// Marks the data tied to this engine, which lifts the ban on collecting it. An engine that ran
// from snapshots matches no entry.
void AotEngineShutDown(const void* engine) {
  AotState& a = TheAotState();
  std::lock_guard lock(a.mutex);
  for (auto& [object, data] : a.data) {
    if (data.engine == engine) data.engine_shut_down = true;
  }
}

}  // namespace standin::internal

using standin::internal::AotDataLine;
using standin::internal::ReportBreach;
using standin::internal::TheAotState;
using standin::internal::WriteRecordLine;

extern "C" {

bool FlutterEngineRunsAOTCompiledDartCode(void) { return true; }

#ifndef TARNEX_STANDIN_WITHOUT_CREATE_AOT_DATA

FlutterEngineResult FlutterEngineCreateAOTData(const FlutterEngineAOTDataSource* source,
                                               FlutterEngineAOTData* data_out) {
  static const char* const kCall = "FlutterEngineCreateAOTData";
  // Null arguments and a wrong source type return before the record line is written; failures
  // found by reading the file are recorded.
  if (source == nullptr || data_out == nullptr) {
    ReportBreach(std::string(kCall) + ": null source or data_out");
    return kInvalidArguments;
  }
  if (source->type != kFlutterEngineAOTDataSourceTypeElfPath || source->elf_path == nullptr) {
    ReportBreach(std::string(kCall) + ": not an ELF path");
    return kInvalidArguments;
  }
  // Refused like the engine's ELF loader refuses: a file that is no shared object with the
  // four symbols. Not a breach: only reading the file tells.
  const std::string path = source->elf_path;
  auto [elf, err] = flutter::embedder::ReadSnapshotSymbols(path);
  constexpr uint16_t kSharedObject = 3;  // ET_DYN
  // The type is looked at only if reading succeeded. An empty string means no error so far, and
  // the loop below stops at the first symbol of size 0.
  std::string error = err ? err.Text() : elf.type != kSharedObject
                                             ? "not a shared object (e_type " +
                                                   std::to_string(elf.type) + ")"
                                             : "";
  for (size_t i = 0; error.empty() && i < elf.symbols.size(); ++i) {
    if (elf.symbols[i].size == 0) error = std::string(snapshot_symbol_names[i]) + " of size 0";
  }
  auto& a = TheAotState();
  uint64_t id = 0;
  if (error.empty()) {
    // The static makes this happen once, at the first successful creation, so a process that makes
    // no data gets no exit check.
    static const bool registered = std::atexit(standin::internal::BreachUncollected) == 0;
    (void)registered;
    std::lock_guard lock(a.mutex);
    a.objects.push_back(std::make_unique<FlutterEngineAOTDataOpaque>());
    // The object and the record line share this id. The data_out pointer is written in this branch
    // alone, so a failure leaves the caller's variable as it was.
    a.objects.back()->id = id = a.next_id++;
    a.data[a.objects.back().get()] = {};
    *data_out = a.objects.back().get();
  }
  const FlutterEngineResult result = error.empty() ? kSuccess : kInvalidArguments;
  WriteRecordLine(AotDataLine("create_aot_data", id, result, path, error));
  return result;
}

FlutterEngineResult FlutterEngineCollectAOTData(FlutterEngineAOTData data) {
  auto& a = TheAotState();
  std::string breach;
  uint64_t id = 0;
  {
    std::lock_guard lock(a.mutex);
    const auto it = a.data.find(data);
    if (it == a.data.end()) {
      breach = "FlutterEngineCollectAOTData: unknown aot_data";
    } else {
      // Reading through the handle is allowed here because the lookup found it and its object
      // still exists.
      id = data->id;
      const std::string name = "FlutterEngineCollectAOTData: aot_data " + std::to_string(id);
      // The order picks the message: a repeat comes first, then an engine still running, then the
      // missing flag. Data that no engine ran with passes all three.
      if (it->second.collected) {
        breach = name + " collected twice";
      } else if (it->second.engine != nullptr && !it->second.engine_shut_down) {
        breach = name + " collected before the engine that runs with it was shut down";
      } else if (it->second.engine != nullptr && !it->second.shutdown_dart_vm_when_done) {
        breach = name + " collected after a run without shutdown_dart_vm_when_done";
      }
      // Set even when a rule was broken, so the exit check does not report the same data again and
      // a further collect counts as a repeat.
      it->second.collected = true;
    }
  }
  if (!breach.empty()) ReportBreach(breach);
  const FlutterEngineResult result = breach.empty() ? kSuccess : kInvalidArguments;
  WriteRecordLine(AotDataLine("collect_aot_data", id, result, std::nullopt, ""));
  return result;
}

#endif

}  // extern "C"

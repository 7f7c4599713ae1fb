// The stand-in as an engine that runs AOT code: what it takes and refuses of the
// snapshots and of aot_data's lifetime, driven through its C entry points the way a
// faulty host would.

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "standin/standin.hpp"
#include "tarnex/embedder/embedder.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// TARNEX_BUNDLE_DIR names the directory that holds aot_fixture. Unset, it counts as empty, so
// "app.so" becomes "/aot_fixture/app.so" and loading it is what fails; building a std::string from
// the null pointer would be undefined behaviour.
std::string Fixture(const char* name) {
  const char* dir = std::getenv("TARNEX_BUNDLE_DIR");
  return std::string(dir != nullptr ? dir : "") + "/aot_fixture/" + name;
}

// A host written against the C interface with the project arguments up to aot_data.
struct AotHost {
  // The byte array keeps the storage at 256 bytes or more, whatever the size of
  // FlutterRendererConfig. Both members start at the same address, which Run passes as the config.
  union {
    FlutterRendererConfig config;
    unsigned char room[256];
  } renderer{};
  FlutterProjectArgsWithAOTData full{};
  FlutterEngine engine = nullptr;

  // Builds a host that is valid except for its AOT code: a test still has to set full.aot_data or
  // call GiveSymbols before Run, or the run is refused with kInvalidArguments.
  AotHost() {
    // Clears the whole union and not just the config, so callbacks left unset below are null.
    std::memset(&renderer, 0, sizeof renderer);
    FlutterOpenGLRendererConfig& gl = renderer.config.open_gl;
    renderer.config.type = kOpenGL;
    gl.struct_size = sizeof(FlutterOpenGLRendererConfig);
    // Lambdas without captures convert to the plain function pointers that the C structure holds.
    // They keep no state and ignore the user data pointer.
    gl.make_current = [](void*) { return true; };
    gl.clear_current = [](void*) { return true; };
    gl.present = [](void*) { return true; };
    gl.fbo_callback = [](void*) -> uint32_t { return 0; };
    gl.gl_proc_resolver = [](void*, const char*) -> void* { return nullptr; };
    // Run passes just the address of full.args, so this size is what announces the fields that
    // follow it, aot_data among them.
    full.args.struct_size = sizeof(FlutterProjectArgsWithAOTData);
    full.args.assets_path = "";
    full.args.icu_data_path = "";
    // With false here, a run with aot_data records a breach, as the NoVmShutdown case shows.
    full.shutdown_dart_vm_when_done = true;
    full.dart_old_gen_heap_size = -1;
  }
  // Covers tests that leave early on a failed ASSERT with an engine still running. It does not
  // collect aot_data; that stays with the test.
  ~AotHost() {
    if (engine != nullptr) FlutterEngineShutdown(engine);
  }
  FlutterEngineResult Run() {
    return FlutterEngineRun(FLUTTER_ENGINE_VERSION, &renderer.config, &full.args, nullptr, &engine);
  }
  // Forgets the handle whatever the result, so the destructor does not shut the same engine down a
  // second time.
  FlutterEngineResult Shutdown() {
    const FlutterEngineResult r = FlutterEngineShutdown(engine);
    engine = nullptr;
    return r;
  }
};

// The source borrows the characters of path, which outlive the call. On refusal the caller gets
// null, and the optional result tells why.
FlutterEngineAOTData Create(const std::string& path, FlutterEngineResult* result = nullptr) {
  const FlutterEngineAOTDataSource source{kFlutterEngineAOTDataSourceTypeElfPath, path.c_str()};
  FlutterEngineAOTData data = nullptr;
  const FlutterEngineResult r = FlutterEngineCreateAOTData(&source, &data);
  if (result != nullptr) *result = r;
  return data;
}

// The fixture's snapshots, loaded, as the host without FlutterEngineCreateAOTData gives them.
void GiveSymbols(FlutterProjectArgs& args) {
  // The handle is not closed here, so the symbol addresses stay valid after the return, for as
  // long as the engine needs them.
  void* app = dlopen(Fixture("app.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  // A fatal assertion leaves just this function. A caller that must not go on has to check
  // HasFatalFailure() itself.
  ASSERT_NE(app, nullptr) << dlerror();
  auto at = [app](const char* name) { return static_cast<const uint8_t*>(dlsym(app, name)); };
  // Shrinks the announced structure to the plain arguments, which hides aot_data and the other
  // trailing fields from the engine. A case that wants both has to set the larger size again
  // afterwards.
  args.struct_size = sizeof(FlutterProjectArgs);
  args.vm_snapshot_data = at("_kDartVmSnapshotData");
  // The sizes are compared with those of the symbols in app.so: 10 instead of 64 here gives a
  // breach. They have to change together with the fixture.
  args.vm_snapshot_data_size = 64;
  args.vm_snapshot_instructions = at("_kDartVmSnapshotInstructions");
  args.vm_snapshot_instructions_size = 96;
  args.isolate_snapshot_data = at("_kDartIsolateSnapshotData");
  args.isolate_snapshot_data_size = 128;
  args.isolate_snapshot_instructions = at("_kDartIsolateSnapshotInstructions");
  args.isolate_snapshot_instructions_size = 160;
}

class StandinAotTest : public ::testing::Test {
 protected:
  // The tests compare whole lists of breaches and calls, so records of an earlier test must not
  // remain.
  void SetUp() override { standin::Reset(); }
};

TEST_F(StandinAotTest, RunsAotCode) { EXPECT_TRUE(FlutterEngineRunsAOTCompiledDartCode()); }

// The order that leaves no breach: create, run, shut down, then collect.
TEST_F(StandinAotTest, AotData_CreatedRunShutDownCollected_NoBreach) {
  AotHost host;
  host.full.aot_data = Create(Fixture("app.so"));
  ASSERT_NE(host.full.aot_data, nullptr);
  ASSERT_EQ(host.Run(), kSuccess);
  ASSERT_EQ(host.Shutdown(), kSuccess);
  EXPECT_EQ(FlutterEngineCollectAOTData(host.full.aot_data), kSuccess);
  EXPECT_THAT(standin::Breaches(), IsEmpty());
  const auto runs = standin::CallsOf<standin::RunCall>();
  ASSERT_EQ(runs.size(), 1u);
  // Guards the dereferences below, since reading an empty optional is undefined.
  ASSERT_TRUE(runs[0].aot.has_value());
  EXPECT_EQ(runs[0].aot->way, "aot_data");
  EXPECT_TRUE(runs[0].aot->shutdown_dart_vm_when_done);
  EXPECT_EQ(runs[0].aot->dart_old_gen_heap_size, -1);
}

// An early collection is refused but still counts as one. That is why the second call, made after
// the shutdown and so at the right time, is reported as "collected twice".
TEST_F(StandinAotTest, AotData_CollectedEarlyOrTwice_Breaches) {
  AotHost host;
  host.full.aot_data = Create(Fixture("app.so"));
  ASSERT_EQ(host.Run(), kSuccess);
  EXPECT_EQ(FlutterEngineCollectAOTData(host.full.aot_data), kInvalidArguments);
  host.Shutdown();
  EXPECT_EQ(FlutterEngineCollectAOTData(host.full.aot_data), kInvalidArguments);
  // The text between the two matched ends differs from run to run, so the messages are matched by
  // their start and end.
  EXPECT_THAT(standin::Breaches(),
              ElementsAre(AllOf(StartsWith("FlutterEngineCollectAOTData: aot_data "),
                                EndsWith(" collected before the engine that runs with it was shut "
                                         "down")),
                          AllOf(StartsWith("FlutterEngineCollectAOTData: aot_data "),
                                EndsWith(" collected twice"))));
}

TEST_F(StandinAotTest, SnapshotsOfTheLoadedFile_NoBreach) {
  AotHost host;
  GiveSymbols(host.full.args);
  ASSERT_EQ(host.Run(), kSuccess);
  EXPECT_THAT(standin::Breaches(), IsEmpty());
  const auto runs = standin::CallsOf<standin::RunCall>();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].aot->way, "snapshots");
  // The order is VM data, VM instructions, isolate data, isolate instructions, as GiveSymbols
  // fills them.
  EXPECT_THAT(runs[0].aot->snapshot_sizes, ElementsAre(64, 96, 128, 160));
}

// Each spoils a valid host one way.
struct Refusal {
  const char* name;
  std::function<void(AotHost&)> spoil;
  // Can be kSuccess: some breaches are recorded while the engine runs all the same, such as a
  // wrong snapshot size.
  FlutterEngineResult result;
  std::string breach;
};

// Lets GoogleTest show the case by name in place of a dump of its bytes.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// An address no FlutterEngineCreateAOTData gave out; never read.
FlutterEngineAOTData Foreign() {
  // Static, so repeated calls give the same address and the test can recognise it by comparison.
  static int somewhere = 0;
  return reinterpret_cast<FlutterEngineAOTData>(&somewhere);
}

class StandinAotRefusalTest : public StandinAotTest, public ::testing::WithParamInterface<Refusal> {};

// The breaches are compared before the cleanup, so what the cleanup does cannot alter the outcome.
TEST_P(StandinAotRefusalTest, AnswersAndRecordsTheBreach) {
  const Refusal& c = GetParam();
  AotHost host;
  c.spoil(host);
  // A failed ASSERT inside spoil returns from the helper alone, so the test stops here before it
  // runs a half-prepared host.
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(host.Run(), c.result);
  EXPECT_THAT(standin::Breaches(), ElementsAre(c.breach));
  // Shutting down comes first, as collecting under a running engine is itself a breach.
  if (host.engine != nullptr) host.Shutdown();
  // The foreign address was never created, so there is nothing to collect for it.
  if (host.full.aot_data != nullptr && host.full.aot_data != Foreign()) {
    FlutterEngineCollectAOTData(host.full.aot_data);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , StandinAotRefusalTest,
    ::testing::Values(
        Refusal{"Neither", [](AotHost&) {}, kInvalidArguments,
                "FlutterEngineRun: neither aot_data nor snapshots given to an engine that runs "
                "AOT code"},
        Refusal{"Both",
                [](AotHost& h) {
                  h.full.aot_data = Create(Fixture("app.so"));
                  GiveSymbols(h.full.args);
                  // GiveSymbols announced the smaller structure; without this line the engine
                  // would not see aot_data and would find snapshots alone.
                  h.full.args.struct_size = sizeof(FlutterProjectArgsWithAOTData);
                },
                kInvalidArguments, "FlutterEngineRun: both aot_data and snapshots given"},
        Refusal{"ForeignAotData",
                [](AotHost& h) {
                  h.full.aot_data = Foreign();
                },
                kInvalidArguments,
                "FlutterEngineRun: aot_data not made by FlutterEngineCreateAOTData"},
        Refusal{"SnapshotSizeZero",
                [](AotHost& h) {
                  GiveSymbols(h.full.args);
                  h.full.args.isolate_snapshot_data_size = 0;
                },
                kInvalidArguments, "FlutterEngineRun: isolate_snapshot_data null or of size 0"},
        Refusal{"SnapshotSizeWrong",
                [](AotHost& h) {
                  GiveSymbols(h.full.args);
                  // The pointer is still valid and the size is not zero, so the run succeeds and
                  // the mismatch is just recorded.
                  h.full.args.vm_snapshot_data_size = 10;
                },
                kSuccess, "FlutterEngineRun: vm_snapshot_data_size 10, the symbol has 64"},
        Refusal{"NoVmShutdown",
                [](AotHost& h) {
                  h.full.aot_data = Create(Fixture("app.so"));
                  h.full.shutdown_dart_vm_when_done = false;
                },
                kSuccess,
                "FlutterEngineRun: aot_data with shutdown_dart_vm_when_done false (it may then "
                "never be collected)"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(StandinAotTest, CreateAOTData_RefusesWhatIsNoSharedObjectWithTheSymbols) {
  // One file is of the wrong kind and the other is absent; both give the same answer.
  for (const char* file : {"app.o", "no-such-file"}) {
    // Starts as kSuccess so that the check below proves the refusal was reported.
    FlutterEngineResult result = kSuccess;
    EXPECT_EQ(Create(Fixture(file), &result), nullptr) << file;
    EXPECT_EQ(result, kInvalidArguments) << file;
  }
  // A file that cannot be used is an ordinary error of the call and not a breach by the host.
  EXPECT_THAT(standin::Breaches(), IsEmpty());
}

}  // namespace

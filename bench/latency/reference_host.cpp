// The latency benchmark's reference: a host without window, messenger or plugins, that
// answers every platform message inside the engine's delivery callback with [null]. Its
// round trip is the floor a host's answer sits on: the stand-in's own bookkeeping and
// record lines. The loop flushes every 16 ms, as the runner's does without events.
//
//   reference_host <flutter_assets> <icudtl.dat>     runs until SIGTERM or SIGINT

#include <csignal>
#include <cstdio>
#include <thread>

#include "tarnex/embedder/embedder.hpp"
#include "tests/support/windowless_engine.hpp"

namespace {

volatile std::sig_atomic_t stop = 0;

void Stop(int) { stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  using namespace flutter;
  if (argc != 3) {
    std::fprintf(stderr, "usage: reference_host <flutter_assets> <icudtl.dat>\n");
    return 2;
  }
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);

  std::shared_ptr<embedder::FlutterEngine> engine = embedder::NewFlutterEngine();
  tarnex::testing::SetWindowlessGLCallbacks(*engine);
  engine->AssetsPath = argv[1];
  engine->IcuDataPath = argv[2];
  const std::vector<uint8_t> reply{'[', 'n', 'u', 'l', 'l', ']'};
  engine->PlatfromMessage = [&](embedder::PlatformMessage& m) {
    if (m.ExpectsResponse()) engine->SendPlatformMessageResponse(m.ResponseHandle, reply);
  };
  embedder::FlutterEngine* cell = engine.get();
  if (engine->Run(&cell, {""}) != embedder::ResultSuccess) {
    std::fprintf(stderr, "reference_host: the engine did not start\n");
    return 1;
  }
  while (stop == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    embedder::FlutterEngineFlushPendingTasksNow();
  }
  engine->Shutdown();
  return 0;
}

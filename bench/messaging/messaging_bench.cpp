// Host-side cost of platform messaging: decoding a typical method call, encoding a
// typical envelope (with the JSON and the standard codec), and the time from the stand-in
// engine delivering a method call to the reply reaching it, with a synchronous and an
// asynchronous handler.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "standin/standin.hpp"
#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tarnex/plugin/method_channel.hpp"
#include "tarnex/plugin/standard_method_codec.hpp"
#include "tarnex/shell/messenger.hpp"
#include "tests/support/windowless_engine.hpp"

namespace flutter {
namespace {

using plugin::JSONMethodCodec;
using plugin::StandardMethodCodec;

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// What the framework sends when the user types into a text field.
const Bytes kSetEditingState = ToBytes(
    R"({"method":"TextInput.setEditingState","args":{"text":"Hello, w\u00f6rld <3","selectionBase":17,)"
    R"("selectionExtent":17,"selectionAffinity":"TextAffinity.downstream","selectionIsDirectional":false,)"
    R"("composingBase":-1,"composingExtent":-1}})");

// The reply to Clipboard.getData.
const Value kClipboardResult =
    Record{{{"text", "Some copied text & a <tag>, with \xc3\xa9 and \xe2\x80\xa8."}}};

void BM_DecodeMethodCall(benchmark::State& state) {
  const JSONMethodCodec codec;
  for (auto _ : state) {
    auto call = codec.DecodeMethodCall(kSetEditingState);
    benchmark::DoNotOptimize(call);
  }
}
BENCHMARK(BM_DecodeMethodCall);

// The decode that a handler adds: the RawJSON arguments into its record.
void BM_DecodeMethodCallAndArguments(benchmark::State& state) {
  const JSONMethodCodec codec;
  for (auto _ : state) {
    auto [call, err] = codec.DecodeMethodCall(kSetEditingState);
    std::string text;
    int64_t base = 0, extent = 0;
    Error decode_err = plugin::DecodeJSON(
        call.Arguments, {{"text", &text}, {"selectionBase", &base}, {"selectionExtent", &extent}});
    benchmark::DoNotOptimize(decode_err);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DecodeMethodCallAndArguments);

void BM_EncodeSuccessEnvelope(benchmark::State& state) {
  const JSONMethodCodec codec;
  for (auto _ : state) {
    auto envelope = codec.EncodeSuccessEnvelope(kClipboardResult);
    benchmark::DoNotOptimize(envelope);
  }
}
BENCHMARK(BM_EncodeSuccessEnvelope);

// The same call and reply on the standard binary codec, whose decode gives the arguments
// as values at once (so it compares with the decode that includes the arguments).
const Bytes kSetEditingStateStandard =
    StandardMethodCodec()
        .EncodeMethodCall(
            {"TextInput.setEditingState", Record{{{"text", "Hello, w\xc3\xb6rld <3"},
                                                  {"selectionBase", 17},
                                                  {"selectionExtent", 17},
                                                  {"selectionAffinity", "TextAffinity.downstream"},
                                                  {"selectionIsDirectional", false},
                                                  {"composingBase", -1},
                                                  {"composingExtent", -1}}}})
        .value;

void BM_StandardDecodeMethodCall(benchmark::State& state) {
  const StandardMethodCodec codec;
  for (auto _ : state) {
    auto call = codec.DecodeMethodCall(kSetEditingStateStandard);
    benchmark::DoNotOptimize(call);
  }
}
BENCHMARK(BM_StandardDecodeMethodCall);

void BM_StandardEncodeSuccessEnvelope(benchmark::State& state) {
  const StandardMethodCodec codec;
  for (auto _ : state) {
    auto envelope = codec.EncodeSuccessEnvelope(kClipboardResult);
    benchmark::DoNotOptimize(envelope);
  }
}
BENCHMARK(BM_StandardEncodeSuccessEnvelope);

// A messenger on the running stand-in engine, driven the way the main loop drives it:
// let the engine deliver, then drain the engine task queue, and wait for the queue's
// wake-up (at most 16 ms, as the loop's event wait) while a reply is outstanding.
class MainLoop {
 public:
  // |bare|: the engine callback answers each message at once with [null], and the
  // messenger never sees it.
  explicit MainLoop(bool bare = false) {
    standin::Reset();
    tarnex::testing::SetWindowlessGLCallbacks(*engine_);
    engine_->PlatfromMessage = [this](embedder::PlatformMessage& m) {
      messenger_->HandlePlatformMessage(m);
    };
    if (bare) {
      engine_->PlatfromMessage = [this](embedder::PlatformMessage& m) {
        engine_->SendPlatformMessageResponse(m.ResponseHandle, ToBytes("[null]"));
      };
    }
    ok_ = engine_->Run(&cell_, {"", ""}) == embedder::ResultSuccess;
  }
  ~MainLoop() {
    if (ok_) engine_->Shutdown();
    standin::Reset();
  }

  bool Ok() const { return ok_; }
  Messenger& TheMessenger() { return *messenger_; }

  // Runs loop passes until the Dart message |id| has its answer.
  void UntilAnswered(uint64_t id) {
    std::vector<uint64_t> ids{id};
    UntilAnswered(ids);
  }

  // Runs loop passes until every Dart message of |ids| has its answer; empties |ids|.
  void UntilAnswered(std::vector<uint64_t>& ids) {
    embedder::FlutterEngineFlushPendingTasksNow();
    for (;;) {
      messenger_->EngineTasker().ExecuteTasks();
      ids.erase(std::remove_if(ids.begin(), ids.end(),
                               [](uint64_t id) { return standin::ResponseTo(id).has_value(); }),
                ids.end());
      if (ids.empty()) return;
      std::unique_lock lock(mu_);
      woken_.wait_for(lock, std::chrono::milliseconds(16), [this] { return wakeup_; });
      wakeup_ = false;
    }
  }

  // Starts the engine afresh, which empties the stand-in's record of calls.
  bool Restart() {
    engine_->Shutdown();
    standin::Reset();
    ok_ = engine_->Run(&cell_, {"", ""}) == embedder::ResultSuccess;
    return ok_;
  }

 private:
  void Wake() {
    {
      std::lock_guard lock(mu_);
      wakeup_ = true;
    }
    woken_.notify_one();
  }

  std::shared_ptr<embedder::FlutterEngine> engine_ = embedder::NewFlutterEngine();
  embedder::FlutterEngine* cell_ = engine_.get();
  std::mutex mu_;
  std::condition_variable woken_;
  bool wakeup_ = false;
  std::unique_ptr<Messenger> messenger_ = NewMessenger(*engine_, [this] { Wake(); });
  bool ok_ = false;
};

// Delivery of TextInput.setEditingState to the reply reaching the engine, per call;
// reports the median and the 99th percentile besides the mean.
void BM_RoundTrip(benchmark::State& state, bool sync) {
  MainLoop loop;
  if (!loop.Ok()) {
    state.SkipWithError("the stand-in engine did not start");
    return;
  }
  auto channel = plugin::NewMethodChannel(loop.TheMessenger(), "flutter/textinput",
                                          std::make_shared<JSONMethodCodec>());
  auto handler = [](const Value& args) -> Result<Value> {
    std::string text;
    if (Error err = plugin::DecodeJSON(args, {{"text", &text}})) return {{}, err};
    return {};
  };
  if (sync) {
    channel->HandleFuncSync("TextInput.setEditingState", handler);
  } else {
    channel->HandleFunc("TextInput.setEditingState", handler);
  }

  std::vector<double> micros;
  micros.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    const uint64_t id = standin::SendFromDart("flutter/textinput", kSetEditingState, true);
    const auto start = std::chrono::steady_clock::now();
    loop.UntilAnswered(id);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK_CAPTURE(BM_RoundTrip, sync, true)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RoundTrip, async, false)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);

// Memory
// ------
// The process's resident memory after 10,000 and after 1,000,000 round trips of
// TextInput.setEditingState to an asynchronous handler, 100 calls in flight at a time.
// The stand-in engine keeps every reply handle it ever made, so it grows by itself; run
// once with --memory (the messenger and channel answer) and once with --memory-bare
// (the engine callback answers at once, no messenger): the difference is the host's.

long ResidentKiB() {
#ifdef __linux__
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(f);
  return kib;
#else
  return -1;
#endif
}

int RunMemory(bool bare) {
  constexpr int kBatch = 10000;
  constexpr int kInFlight = 100;
  MainLoop loop(bare);
  if (!loop.Ok()) return 1;
  auto channel = plugin::NewMethodChannel(loop.TheMessenger(), "flutter/textinput",
                                          std::make_shared<JSONMethodCodec>());
  channel->HandleFunc("TextInput.setEditingState", [](const Value& args) -> Result<Value> {
    std::string text;
    if (Error err = plugin::DecodeJSON(args, {{"text", &text}})) return {{}, err};
    return {};
  });
  std::printf("%s: resident memory before: %ld KiB\n", bare ? "bare" : "host", ResidentKiB());
  std::vector<uint64_t> ids;
  for (int done = 0; done < 1000000;) {
    for (int i = 0; i < kInFlight; ++i) {
      ids.push_back(standin::SendFromDart("flutter/textinput", kSetEditingState, true));
    }
    loop.UntilAnswered(ids);
    done += kInFlight;
    if (done % kBatch == 0) {
      if (done == 10000 || done == 100000 || done == 1000000) {
        std::printf("%s: resident memory after %d round trips: %ld KiB\n", bare ? "bare" : "host",
                    done, ResidentKiB());
      }
      if (!loop.Restart()) return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace flutter

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--memory" || arg == "--memory-bare")
      return flutter::RunMemory(arg == "--memory-bare");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

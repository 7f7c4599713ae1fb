#pragma once

// Pieces of the stand-in engine shared between its source files; not exported.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin/dart_side.hpp"
#include "standin/standin.hpp"
#include "tarnex/embedder/embedder.h"

namespace standin::internal {

using Color = std::array<float, 3>;

// One message the Dart side sends. Without |id| the engine numbers it.
struct DartCommand {
  std::optional<uint64_t> id;
  std::string channel;
  std::vector<uint8_t> bytes;
  bool expects_response = true;
  // Due this long after the engine read the command; delivered at the first flush or as a
  // task with that target time.
  uint32_t delay_ms = 0;
};

// The engine's clock: monotonic nanoseconds, as FlutterEngineGetCurrentTime and the
// record's t_us read it.
uint64_t NowNanos();

// Paths in and out of UTF-8 text: on Windows a plain narrow path is read in the ANSI
// code page, which misses a folder whose name is not ASCII.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

// <assets>/scenario.json, with its paths made absolute.
struct Scenario {
  std::filesystem::path record;   // empty: nothing is written
  std::filesystem::path control;  // empty: nothing is polled
  int32_t run_result = 0;
  bool null_handle = false;
  std::optional<Color> clear_color;
  std::vector<DartCommand> send;
  bool demo_view = false;  // draw the live demo instead of the fixed picture
  // How the Dart side answers the host's messages; unset keeps what the tests set.
  std::optional<DartSideSettings> dart;
};

// Reads <assets_path>/scenario.json into |out|; a missing file leaves the defaults.
// Returns an error text, empty on success.
std::string LoadScenario(const std::filesystem::path& assets_path, Scenario& out);

// Parses one command object (a line of the control file). Returns an error text.
std::string ParseCommand(const std::string& json, DartCommand& out);

// The control file, read from where the last poll stopped. A line counts once it is
// complete (ends in a line break), so a writer may append in pieces.
class ControlFile {
 public:
  explicit ControlFile(std::filesystem::path path) : path_(std::move(path)) {}

  // The commands of the lines completed since the last poll; a bad line is reported on
  // standard error and skipped. Called on the platform thread only.
  std::vector<DartCommand> Poll();

 private:
  std::filesystem::path path_;
  uint64_t offset_ = 0;
  int line_ = 0;
};

// The JSON lines of the record file. The lines of calls and deliveries end with "t_us",
// the monotonic clock's microseconds when the line was made.
std::string RecordLine(const HostCall& call);
std::string UntimedLine(const HostCall& call);
std::string CallLine(const HostCall::Call& call);
std::string BreachLine(const std::string& what);
// |due_ns|: when the message was due (FlutterEngineGetCurrentTime's clock); 0 for at once.
std::string DeliverLine(uint64_t id, const std::string& channel, const std::vector<uint8_t>& bytes,
                        bool expects_response, uint64_t due_ns = 0);
std::string FrameLine(const Frame& frame);
// A line of FlutterEngineCreateAOTData ("create_aot_data", with the path given) or
// FlutterEngineCollectAOTData ("collect_aot_data"); |error| says why the data was refused.
std::string AotDataLine(const char* kind, uint64_t id, int32_t result,
                        const std::optional<std::string>& elf_path, const std::string& error);

// Append to the record file (and the breaches) under the state's lock (engine.cpp).
void WriteRecordLine(const std::string& line);
void ReportBreach(const std::string& what);

// The AOT builds' side of the engine's start and shutdown (standin/aot.cpp). CheckAotRun
// reads how |args| hands over the snapshots into |out|, records the breaches and returns
// what a real AOT engine answers; AotEngineRuns notes the aot_data |engine| runs with,
// AotEngineShutDown that it has shut down (its aot_data may be collected from then on).
FlutterEngineResult CheckAotRun(const FlutterProjectArgs& args, AotRun& out);
void AotEngineRuns(const FlutterProjectArgs& args, const void* engine);
void AotEngineShutDown(const void* engine);

class DemoView;

// Draws on a thread of its own through the host's renderer callbacks: a frame at
// start and one for each RequestFrame. Start and Stop on the platform thread.
class Renderer {
 public:
  // |view|: what the live demo showed in the frame, when it is on.
  using FrameDone = std::function<void(size_t width, size_t height, uint32_t fbo, bool drawn,
                                       std::optional<DrawnView> view)>;
  // Told of a host callback that let an exception out; that frame is given up.
  using Fault = std::function<void(const std::string& what)>;

  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer() { Stop(); }

  // |gl| is copied; |user_data| goes back to every callback. |done| runs on the render
  // thread after each presented frame, |fault| there when a callback throws. With |view|
  // (which must outlive Stop) the frames show the live demo and each change of it asks
  // for a frame.
  void Start(const FlutterOpenGLRendererConfig& gl, void* user_data, Color background,
             FrameDone done, Fault fault, DemoView* view = nullptr);
  // Asks for a frame at the new size; frames asked for while one is drawn merge.
  void RequestFrame(size_t width, size_t height);
  // Asks for a frame at the last size.
  void Redraw();
  // Stops and joins the render thread; no callback runs after it returns.
  void Stop();

 private:
  void Loop();
  // Names the host callback it is in through |callback|, for a fault report.
  void DrawFrame(size_t width, size_t height, const char*& callback);

  FlutterOpenGLRendererConfig gl_{};
  void* user_data_ = nullptr;
  Color background_{};
  FrameDone done_;
  Fault fault_;
  DemoView* view_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool pending_ = false;
  size_t width_ = 0;
  size_t height_ = 0;
  std::thread thread_;
};

}  // namespace standin::internal

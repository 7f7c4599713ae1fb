#include "tarnex/shell/application.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "tarnex/desktop/desktop.hpp"
#include "tarnex/embedder/aot.hpp"
#include "tarnex/embedder/engine_library.hpp"
#include "tarnex/internal/execpath/path.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/internal/typename/type_name.hpp"
#include "tarnex/log.hpp"
#include "tarnex/shell/loop_trace.hpp"
#include "tarnex/shell/loop_waker.hpp"
#include "tarnex/shell/messenger.hpp"
#include "tarnex/shell/process.hpp"
#include "tarnex/shell/settings.hpp"
#include "tarnex/shell/task_runner.hpp"
#include "tarnex/shell/teardown.hpp"
#include "tarnex/shell/window_callbacks.hpp"
#include "tarnex/shell/window_manager.hpp"

namespace flutter {
namespace {

Error GlfwError() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? Error(description) : Error();
}

// How long the loop may sleep before the engine's next task is due; without a task, until
// an event or a wake-up.
double UntilNextTask(const TaskRunner& tasks) {
  const std::optional<uint64_t> next = tasks.NextTarget();
  if (!next) return std::numeric_limits<double>::infinity();
  const uint64_t now = embedder::CurrentTime();
  return *next > now ? static_cast<double>(*next - now) * 1e-9 : 0;
}

// Fills in |configured| or, when empty, |name| beside the executable.
Result<std::string> PathBesideExecutable(const std::string& configured, const char* name) {
  if (!configured.empty()) return {configured, {}};
  auto [exe, err] = execpath::ExecPath();
  if (err) return {{}, Error::Wrap("failed to resolve path for executable", err)};
  return {execpath::Join(execpath::Dir(exe), name), {}};
}

// The window hints of |mode|, and the size of a full-screen window; the monitor it fills,
// null for a window.
Result<GLFWmonitor*> HintWindowMode(Config& config) {
  if (config.window_mode == WindowModeDefault) return {nullptr, {}};
  if (config.window_mode == WindowModeBorderless) {
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    return {nullptr, {}};
  }
  if (config.window_mode != WindowModeBorderlessFullscreen) {
    return {nullptr, Error("invalid window mode flutter.windowMode")};
  }
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (mode == nullptr) {
    return {nullptr, Error::Wrap("no primary monitor for a full-screen window", GlfwError())};
  }
  config.window_initial_dimensions = {mode->width, mode->height};
  glfwWindowHint(GLFW_RED_BITS, mode->redBits);
  glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
  glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
  glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
  return {monitor, {}};
}

// The icon, the caller's initializer and the size limits of |config| on |window|.
Error DecorateWindow(const Config& config, GLFWwindow* window) {
  if (config.window_icon_provider) {
    auto [images, err] = config.window_icon_provider();
    if (err) return Error::Wrap("getting images from icon provider", err);
    std::vector<GLFWimage> icons;
    for (size_t i = 0; i < images.size(); ++i) {
      Image& image = images[i];
      // GLFW reads width * height * 4 bytes, whatever the buffer holds.
      if (Error short_err = CheckPixels(image)) {
        return Error::Wrap("window icon " + std::to_string(i), short_err);
      }
      icons.push_back({image.width, image.height, image.pixels.data()});
    }
    glfwSetWindowIcon(window, static_cast<int>(icons.size()), icons.data());
  }
  if (config.window_initializer_deprecated) {
    if (Error err = config.window_initializer_deprecated(window)) {
      return Error::Wrap("executing window initializer", err);
    }
  }
  if (auto limits = GlfwSizeLimits(config.window_dimension_limits)) {
    glfwSetWindowSizeLimits(window, (*limits)[0], (*limits)[1], (*limits)[2], (*limits)[3]);
  }
  return {};
}

// Each plugin's InitPlugin, and InitPluginGLFW for those that want the window, in order.
Error InitPlugins(const std::vector<Plugin*>& plugins, Messenger& messenger, GLFWwindow* window) {
  for (Plugin* p : plugins) {
    if (Error err = p->InitPlugin(messenger)) {
      return Error::Wrap("failed to initialize plugin " + internal::TypeName(typeid(*p)), err);
    }
    if (auto* with_window = dynamic_cast<PluginGLFW*>(p)) {
      if (Error err = with_window->InitPluginGLFW(window)) {
        return Error::Wrap("failed to initialize glfw plugin" + internal::TypeName(typeid(*p)),
                           err);
      }
    }
  }
  return {};
}

// The GL callbacks run on the engine's render thread; GLFW allows these calls there.
// Presenting may read window events into Xlib's queue, where a loop without a time-out
// (the task runner's) would not see them: then |frame_waker|, when not null, wakes it.
void SetRendererCallbacks(embedder::FlutterEngine& engine, GLFWwindow* window,
                          LoopWaker* frame_waker) {
  engine.GLMakeCurrent = [window] {
    glfwMakeContextCurrent(window);
    return true;
  };
  engine.GLClearCurrent = [frame_waker] {
    glfwMakeContextCurrent(nullptr);
    if (frame_waker != nullptr) frame_waker->Wake();
    return true;
  };
  engine.GLPresent = [window, frame_waker] {
    glfwSwapBuffers(window);
    if (frame_waker != nullptr) frame_waker->Wake();
    return true;
  };
  engine.GLFboCallback = [] { return int32_t{0}; };
  engine.GLMakeResourceCurrent = [] { return false; };
  engine.GLProcResolver = [](const char* name) {
    return reinterpret_cast<void*>(glfwGetProcAddress(name));
  };
}

// Writes the engine's refusal to start and ends the process with status 1.
// |hint| follows the result's meaning on the line (empty or starting with its own separator).
[[noreturn]] void ExitOnRefusal(embedder::Result result, const std::string& hint) {
  const char* meaning = result == embedder::ResultInvalidLibraryVersion ? "invalid library version"
                        : result == embedder::ResultInvalidArguments    ? "invalid arguments"
                                                                        : "unknown result code";
  std::printf("tarnex: engine.Run() returned result code %d (%s)%s\n", result, meaning,
              hint.c_str());
  std::fflush(stdout);
  // Ends at once: no Teardown runs on this path.
  std::_Exit(1);
}

}  // namespace

Application::Application() = default;
Application::~Application() = default;

std::unique_ptr<Application> NewApplication(std::vector<Option> options) {
  std::unique_ptr<Application> app(new Application());
  app->config_ = default_application_config;
  for (Plugin* p : Process::Get().Builtins().List()) options.push_back(AddPlugin(p));
  for (const Option& option : options) option(app->config_);
  return app;
}

Error Run(std::vector<Option> options) { return NewApplication(std::move(options))->Run(); }

// Each step that makes something registers its undo on |down| at once, so every way out
// undoes exactly what was done, in reverse order.
Error Application::Run() {
  // Before the window opens: without an engine there is nothing to show.
  if (Error err = embedder::LoadEngine()) return Error::Wrap("loading the engine library", err);
  // An engine that runs AOT code has nothing to run without the application's app.so.
  // Declared before the teardown, so its AOT data is collected after the engine's shutdown.
  auto [aot, aot_err] = embedder::LoadAotApplication(config_.aot_library_path);
  if (aot_err) return aot_err;

  Teardown down;
  if (Error err = OpenWindow(down)) return err;
  Process& process = Process::Get();
  Messenger& messenger = BindEngine(process.Waker());
  engine_->Aot = aot.get();
  if (Error err = InitPlugins(config_.plugins, messenger, window_)) return err;
  // Runs after the engine's shutdown (registered later), so no call comes after it.
  down.Add([&process] { process.Builtins().DestroyCursors(); });
  if (Error err = ConfigureEngine(messenger, process.Waker())) return err;
  process.Builtins().SetKeyboardLayout(config_.keyboard_layout);
  StartEngine(down);
  tasker::Tasker& main_thread = OpenMainThreadQueue(down);
  SendSettings(messenger);
  std::unique_ptr<WindowManager> manager = AttachWindowManager();
  down.Add([this] { ShutDownEngine(); });
  RunLoop(messenger, main_thread);
  CloseLoop(messenger, main_thread);
  return {};
}

Error Application::OpenWindow(Teardown& down) {
  if (glfwInit() == GLFW_FALSE) return Error::Wrap("glfw init", GlfwError());
  down.Add([] { glfwTerminate(); });
  auto [monitor, err] = HintWindowMode(config_);
  if (err) return err;
  window_ = glfwCreateWindow(static_cast<int>(config_.window_initial_dimensions.width),
                             static_cast<int>(config_.window_initial_dimensions.height),
                             "Loading..", monitor, nullptr);
  if (window_ == nullptr) return Error::Wrap("creating glfw window", GlfwError());
  glfwDefaultWindowHints();
  down.Add([this] { CloseWindow(); });
  return DecorateWindow(config_, window_);
}

void Application::CloseWindow() { glfwDestroyWindow(window_); }

Messenger& Application::BindEngine(LoopWaker& waker) {
  engine_ = embedder::NewFlutterEngine();
  // Queued work wakes the loop at once instead of after the 16 ms event wait.
  auto wakeup = [&waker] { waker.Wake(); };
  Messenger& messenger = Process::Get().Keep(NewMessenger(*engine_, wakeup));
  // An engine that says when its tasks for this thread are due: the loop sleeps until
  // then instead of flushing every 16 ms.
  if (!config_.platform_task_runner) return messenger;
  if (!embedder::HasTaskRunners()) {
    plugin::LogLine(
        "the engine has no FlutterEngineRunTask or FlutterEngineGetCurrentTime, so the main "
        "loop flushes its tasks every 16 ms instead of running a platform task runner");
    return messenger;
  }
  tasks_ = std::make_unique<TaskRunner>(wakeup);
  TaskRunner* tasks = tasks_.get();
  engine_->PostTask = [tasks](const embedder::Task& task, uint64_t target_nanos) {
    tasks->Post(task, target_nanos);
  };
  engine_->RunsTaskOnCurrentThread = [main_thread = std::this_thread::get_id()] {
    return std::this_thread::get_id() == main_thread;
  };
  return messenger;
}

Error Application::ConfigureEngine(Messenger& messenger, LoopWaker& waker) {
  auto [assets, assets_err] = PathBesideExecutable(config_.flutter_assets_path, "flutter_assets");
  if (assets_err) return assets_err;
  engine_->AssetsPath = assets;
  auto [icu, icu_err] = PathBesideExecutable(config_.icu_data_path, "icudtl.dat");
  if (icu_err) return icu_err;
  engine_->IcuDataPath = icu;
  SetRendererCallbacks(*engine_, window_, tasks_ ? &waker : nullptr);
  engine_->PlatfromMessage = [&messenger](embedder::PlatformMessage& message) {
    messenger.HandlePlatformMessage(message);
  };
  return {};
}

void Application::StartEngine(Teardown& down) {
  // The engine cell: its address is the engine's user data and the window's user
  // pointer; it must outlive the engine, so it is let go only after the shutdown.
  auto* flutter_engine_pointer = new embedder::FlutterEngine*(engine_.get());
  down.Add([flutter_engine_pointer] { delete flutter_engine_pointer; });
  glfwSetWindowUserPointer(window_, flutter_engine_pointer);
  const embedder::Result result = engine_->Run(flutter_engine_pointer, config_.vm_arguments);
  if (result != embedder::ResultSuccess) {
    ExitOnRefusal(result, embedder::MissingKernelHint(result, engine_->AssetsPath));
  }
}

void Application::ShutDownEngine() { engine_->Shutdown(); }

tasker::Tasker& Application::OpenMainThreadQueue(Teardown& down) {
  Process& process = Process::Get();
  LoopWaker& waker = process.Waker();
  tasker::Tasker& main_thread = process.Keep(tasker::New([&waker] { waker.Wake(); }));
  process.Builtins().SetMainThreadQueue(&main_thread);
  trace_ = std::make_unique<LoopTrace>(config_.loop_trace_path);
  // Other programs' requests for our clipboard text are answered from the loop.
  Desktop& desktop = process.Builtins().GetDesktop();
  waker.Watch(desktop.WatchedFd(), [&desktop, trace = trace_.get()] {
    trace->Mark(LoopTrace::kWait);
    const bool more = desktop.Dispatch();
    trace->Mark(LoopTrace::kClipboard);
    return more;
  });
  down.Add([&waker] { waker.Watch(-1, nullptr); });
  return main_thread;
}

void Application::SendSettings(Messenger& messenger) {
  const std::string settings = SettingsMessage(config_, ReadDesktopSettings());
  if (auto [reply, err] =
          messenger.Send("flutter/settings", Bytes(settings.begin(), settings.end()));
      err) {
    plugin::LogLine("failed to send the settings: " + err.Text());
  }
}

std::unique_ptr<WindowManager> Application::AttachWindowManager() {
  std::unique_ptr<WindowManager> manager = NewWindowManager();
  manager->SetForcedPixelRatio(config_.force_pixel_ratio);
  Process::Get().SetActiveWindowManager(manager.get());
  manager->GlfwRefreshCallback(window_);
  SetWindowCallbacks(window_);
  return manager;
}

void Application::RunLoop(Messenger& messenger, tasker::Tasker& main_thread) {
  LoopWaker& waker = Process::Get().Waker();
  BuiltinPlugins& builtins = Process::Get().Builtins();
  Desktop& desktop = builtins.GetDesktop();
  std::vector<embedder::Task> due;
  while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
    trace_->Begin();
    // The queued work before the window events: only the events need the display
    // connection, which the render thread may hold for a while.
    if (tasks_) {
      waker.Wait(std::min(UntilNextTask(*tasks_), builtins.UntilKeyBound()));
      trace_->Mark(LoopTrace::kWait);
      tasks_->TakeDue(embedder::CurrentTime(), due);
      for (const embedder::Task& task : due) engine_->RunTask(task);
    } else {
      // The engine's answers come at a flush: while a key waits for the framework's,
      // look every millisecond rather than every frame, so typing does not lag a frame.
      const bool key_waits = std::isfinite(builtins.UntilKeyBound());
      waker.Wait(key_waits ? 0.001 : 0.016);
      trace_->Mark(LoopTrace::kWait);
      embedder::FlutterEngineFlushPendingTasksNow();
    }
    trace_->Mark(LoopTrace::kEngine);
    main_thread.ExecuteTasks();
    trace_->Mark(LoopTrace::kTasks);
    messenger.EngineTasker().ExecuteTasks();
    trace_->Mark(LoopTrace::kReplies);
    builtins.ExpireKeys();
    waker.PollEvents();
    trace_->Mark(LoopTrace::kEvents);
    // What the handlers and the window callbacks (a copy) asked of the window system goes
    // out after the pass's replies, before the loop waits.
    desktop.Flush();
    trace_->Mark(LoopTrace::kFlush);
    trace_->End();
  }
}

void Application::CloseLoop(Messenger& messenger, tasker::Tasker& main_thread) {
  std::printf("tarnex: closing application\n");
  std::fflush(stdout);
  Process::Get().Builtins().GetDesktop().HandOverClipboard();
  // No queue is drained from here on: release every thread still waiting in one, and
  // make later hand-overs return at once, before the state they would touch goes away.
  // The messenger answers what is still open while the engine runs; the shutdown
  // comes after Run returns. Tasks still pending are dropped: none may run after the
  // engine's shutdown.
  if (tasks_) tasks_->Close();
  main_thread.Close();
  messenger.Close();
  Process::Get().SetActiveWindowManager(nullptr);
}

}  // namespace flutter

#include "tarnex/shell/application.hpp"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "tarnex/embedder/engine_library.hpp"
#include "tarnex/internal/execpath/path.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/internal/typename/type_name.hpp"
#include "tarnex/plugin/log.hpp"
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

Error Application::Run() {
  // Before the window opens: without an engine there is nothing to show.
  if (Error err = embedder::LoadEngine()) return Error::Wrap("loading the engine library", err);

  Teardown down;

  if (glfwInit() == GLFW_FALSE) return Error::Wrap("glfw init", GlfwError());
  down.Add([] { glfwTerminate(); });

  GLFWmonitor* monitor = nullptr;
  if (config_.window_mode == WindowModeBorderless) {
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  } else if (config_.window_mode == WindowModeBorderlessFullscreen) {
    monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) {
      return Error::Wrap("no primary monitor for a full-screen window", GlfwError());
    }
    config_.window_initial_dimensions = {mode->width, mode->height};
    glfwWindowHint(GLFW_RED_BITS, mode->redBits);
    glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
    glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
  } else if (config_.window_mode != WindowModeDefault) {
    return Error("invalid window mode flutter.windowMode");
  }

  window_ = glfwCreateWindow(static_cast<int>(config_.window_initial_dimensions.width),
                             static_cast<int>(config_.window_initial_dimensions.height),
                             "Loading..", monitor, nullptr);
  if (window_ == nullptr) return Error::Wrap("creating glfw window", GlfwError());
  glfwDefaultWindowHints();
  down.Add([this] { glfwDestroyWindow(window_); });

  if (config_.window_icon_provider) {
    auto [images, err] = config_.window_icon_provider();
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
    glfwSetWindowIcon(window_, static_cast<int>(icons.size()), icons.data());
  }

  if (config_.window_initializer_deprecated) {
    if (Error err = config_.window_initializer_deprecated(window_)) {
      return Error::Wrap("executing window initializer", err);
    }
  }

  if (auto limits = GlfwSizeLimits(config_.window_dimension_limits)) {
    glfwSetWindowSizeLimits(window_, (*limits)[0], (*limits)[1], (*limits)[2], (*limits)[3]);
  }

  engine_ = embedder::NewFlutterEngine();

  // Queued work wakes the loop at once instead of after the 16 ms event wait.
  Process& process = Process::Get();
  LoopWaker& waker = process.Waker();
  auto wakeup = [&waker] { waker.Wake(); };
  Messenger& msgr = process.Keep(NewMessenger(*engine_, wakeup));

  // An engine that says when its tasks for this thread are due: the loop sleeps until
  // then instead of flushing every 16 ms.
  if (config_.platform_task_runner) {
    if (embedder::HasTaskRunners()) {
      tasks_ = std::make_unique<TaskRunner>(wakeup);
      TaskRunner* tasks = tasks_.get();
      engine_->PostTask = [tasks](const embedder::Task& task, uint64_t target_nanos) {
        tasks->Post(task, target_nanos);
      };
      engine_->RunsTaskOnCurrentThread = [main_thread = std::this_thread::get_id()] {
        return std::this_thread::get_id() == main_thread;
      };
    } else {
      plugin::LogLine(
          "the engine has no FlutterEngineRunTask or FlutterEngineGetCurrentTime, so the main "
          "loop flushes its tasks every 16 ms instead of running a platform task runner");
    }
  }

  for (Plugin* p : config_.plugins) {
    if (Error err = p->InitPlugin(msgr)) {
      return Error::Wrap("failed to initialize plugin " + internal::TypeName(typeid(*p)), err);
    }
    if (auto* with_window = dynamic_cast<PluginGLFW*>(p)) {
      if (Error err = with_window->InitPluginGLFW(window_)) {
        return Error::Wrap("failed to initialize glfw plugin" + internal::TypeName(typeid(*p)),
                           err);
      }
    }
  }

  auto path_beside_executable = [](const std::string& configured,
                                   const char* name) -> Result<std::string> {
    if (!configured.empty()) return {configured, {}};
    auto [exe, err] = execpath::ExecPath();
    if (err) return {{}, Error::Wrap("failed to resolve path for executable", err)};
    return {execpath::Join(execpath::Dir(exe), name), {}};
  };
  auto [assets, assets_err] = path_beside_executable(config_.flutter_assets_path, "flutter_assets");
  if (assets_err) return assets_err;
  engine_->AssetsPath = assets;
  auto [icu, icu_err] = path_beside_executable(config_.icu_data_path, "icudtl.dat");
  if (icu_err) return icu_err;
  engine_->IcuDataPath = icu;

  // The GL callbacks run on the engine's render thread; GLFW allows these calls there.
  // Presenting may read window events into Xlib's queue, where a loop without a time-out
  // (the task runner's) would not see them: the render thread then wakes it.
  GLFWwindow* window = window_;
  LoopWaker* frame_waker = tasks_ ? &waker : nullptr;
  engine_->GLMakeCurrent = [window] {
    glfwMakeContextCurrent(window);
    return true;
  };
  engine_->GLClearCurrent = [frame_waker] {
    glfwMakeContextCurrent(nullptr);
    if (frame_waker != nullptr) frame_waker->Wake();
    return true;
  };
  engine_->GLPresent = [window, frame_waker] {
    glfwSwapBuffers(window);
    if (frame_waker != nullptr) frame_waker->Wake();
    return true;
  };
  engine_->GLFboCallback = [] { return int32_t{0}; };
  engine_->GLMakeResourceCurrent = [] { return false; };
  engine_->GLProcResolver = [](const char* name) {
    return reinterpret_cast<void*>(glfwGetProcAddress(name));
  };
  engine_->PlatfromMessage = [&msgr](embedder::PlatformMessage& message) {
    msgr.HandlePlatformMessage(message);
  };

  process.Builtins().SetKeyboardLayout(config_.keyboard_layout);

  // The engine cell: its address is the engine's user data and the window's user
  // pointer; it must outlive the engine, so it is let go only after the shutdown.
  auto* flutter_engine_pointer = new embedder::FlutterEngine*(engine_.get());
  down.Add([flutter_engine_pointer] { delete flutter_engine_pointer; });
  glfwSetWindowUserPointer(window_, flutter_engine_pointer);

  const embedder::Result result = engine_->Run(flutter_engine_pointer, config_.vm_arguments);
  if (result != embedder::ResultSuccess) {
    const char* meaning = result == embedder::ResultInvalidLibraryVersion
                              ? "invalid library version"
                          : result == embedder::ResultInvalidArguments ? "invalid arguments"
                                                                       : "unknown result code";
    std::printf("tarnex: engine.Run() returned result code %d (%s)\n", result, meaning);
    std::fflush(stdout);
    // Ends at once: no Teardown runs on this path.
    std::_Exit(1);
  }

  tasker::Tasker* glfw_tasker = &process.Keep(tasker::New(wakeup));
  process.Builtins().SetGlfwTasker(glfw_tasker);
  // Other programs' requests for our clipboard text are answered from the loop.
  waker.Watch(process.Builtins().WatchedFd(), [&process] { return process.Builtins().Dispatch(); });
  down.Add([&waker] { waker.Watch(-1, nullptr); });

  // Before the first metrics, and so before the first frame: the first frame is drawn
  // with the user's settings.
  const std::string settings = SettingsMessage(config_, ReadDesktopSettings());
  if (auto [reply, err] = msgr.Send("flutter/settings", Bytes(settings.begin(), settings.end()));
      err) {
    plugin::LogLine("failed to send the settings: " + err.Text());
  }

  std::unique_ptr<WindowManager> manager = NewWindowManager();
  manager->SetForcedPixelRatio(config_.force_pixel_ratio);
  process.SetActiveWindowManager(manager.get());
  manager->GlfwRefreshCallback(window_);
  SetWindowCallbacks(window_);

  down.Add([this] { engine_->Shutdown(); });

  std::vector<embedder::Task> due;
  while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
    // The queued work before the window events: only the events need the display
    // connection, which the render thread may hold for a while.
    if (tasks_) {
      waker.Wait(UntilNextTask(*tasks_));
      tasks_->TakeDue(embedder::CurrentTime(), due);
      for (const embedder::Task& task : due) engine_->RunTask(task);
    } else {
      waker.Wait(0.016);
      embedder::FlutterEngineFlushPendingTasksNow();
    }
    glfw_tasker->ExecuteTasks();
    msgr.EngineTasker().ExecuteTasks();
    waker.PollEvents();
    // What the handlers and the window callbacks (a copy) asked of the window system goes
    // out after the pass's replies, before the loop waits.
    process.Builtins().Flush();
  }

  std::printf("tarnex: closing application\n");
  std::fflush(stdout);
  process.Builtins().HandOverClipboard();
  // No queue is drained from here on: release every thread still waiting in one, and
  // make later hand-overs return at once, before the state they would touch goes away.
  // The messenger answers what is still open while the engine runs; the shutdown
  // comes after this return.
  // Tasks still pending are dropped: none may run after the engine's shutdown.
  if (tasks_) tasks_->Close();
  glfw_tasker->Close();
  msgr.Close();
  process.SetActiveWindowManager(nullptr);
  return {};
}

}  // namespace flutter

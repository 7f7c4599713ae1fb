#include "tarnex/shell/application.hpp"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include "tarnex/builtin/builtin_plugins.hpp"
#include "tarnex/shell/window_manager.hpp"
#include "tarnex/internal/execpath/path.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/shell/messenger.hpp"

namespace flutter {
namespace {

// Undo steps registered as start-up proceeds; run in reverse on every way out of Run.
class Teardown {
 public:
  Teardown() = default;
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;
  ~Teardown() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
  }
  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> steps_;
};

Error GlfwError() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? Error(description) : Error();
}

std::string TypeName(const Plugin& p) {
  const char* name = typeid(p).name();
#if defined(__GNUG__)
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && demangled != nullptr) {
    std::string result(demangled);
    std::free(demangled);
    return result;
  }
#endif
  return name;
}

// What lives until the process ends: the built-in plugins, process-wide objects, keep
// using the messenger, and handler threads may still hold the platform queue after the
// loop. Never destroyed, and kept reachable from here so leak checkers see it is held.
struct ProcessLifetime {
  std::vector<std::unique_ptr<Messenger>> messengers;
  std::vector<std::unique_ptr<tasker::Tasker>> glfw_taskers;
};
ProcessLifetime* const kept = new ProcessLifetime;

// The process's one window manager: GLFW callbacks are plain functions and the window's
// user pointer belongs to the engine cell, so the callbacks reach it through here.
WindowManager* active_window_manager = nullptr;

}  // namespace

std::unique_ptr<Application> NewApplication(std::vector<Option> options) {
  std::unique_ptr<Application> app(new Application());
  app->config_ = default_application_config;
  for (Plugin* p : BuiltinPlugins()) options.push_back(AddPlugin(p));
  for (const Option& option : options) option(app->config_);
  return app;
}

Error Run(std::vector<Option> options) { return NewApplication(std::move(options))->Run(); }

Error Application::Run() {
  Teardown down;

  if (glfwInit() == GLFW_FALSE) return Error::Wrap("glfw init", GlfwError());
  down.add([] { glfwTerminate(); });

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
                             static_cast<int>(config_.window_initial_dimensions.height), "Loading..",
                             monitor, nullptr);
  if (window_ == nullptr) return Error::Wrap("creating glfw window", GlfwError());
  glfwDefaultWindowHints();
  down.add([this] { glfwDestroyWindow(window_); });

  if (config_.window_icon_provider) {
    auto [images, err] = config_.window_icon_provider();
    if (err) return Error::Wrap("getting images from icon provider", err);
    std::vector<GLFWimage> icons;
    for (Image& image : images) {
      icons.push_back({image.width, image.height, image.pixels.data()});
    }
    glfwSetWindowIcon(window_, static_cast<int>(icons.size()), icons.data());
  }

  if (config_.window_initializer_deprecated) {
    if (Error err = config_.window_initializer_deprecated(window_)) {
      return Error::Wrap("executing window initializer", err);
    }
  }

  const WindowDimensionLimits& limits = config_.window_dimension_limits;
  if (limits.min_width != 0) {
    glfwSetWindowSizeLimits(window_, static_cast<int>(limits.min_width),
                            static_cast<int>(limits.min_height), static_cast<int>(limits.max_width),
                            static_cast<int>(limits.max_height));
  }

  engine_ = embedder::NewFlutterEngine();

  // Queued work wakes the loop at once instead of after the 16 ms event wait.
  auto wakeup = [] { glfwPostEmptyEvent(); };
  Messenger& msgr = *kept->messengers.emplace_back(NewMessenger(*engine_, wakeup));

  for (Plugin* p : config_.plugins) {
    if (Error err = p->InitPlugin(msgr)) {
      return Error::Wrap("failed to initialize plugin " + TypeName(*p), err);
    }
    if (auto* with_window = dynamic_cast<PluginGLFW*>(p)) {
      if (Error err = with_window->InitPluginGLFW(window_)) {
        return Error::Wrap("failed to initialize glfw plugin" + TypeName(*p), err);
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
  GLFWwindow* window = window_;
  engine_->GLMakeCurrent = [window] {
    glfwMakeContextCurrent(window);
    return true;
  };
  engine_->GLClearCurrent = [] {
    glfwMakeContextCurrent(nullptr);
    return true;
  };
  engine_->GLPresent = [window] {
    glfwSwapBuffers(window);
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

  BuiltinKeyboardLayout(config_.keyboard_layout);

  // The engine cell: its address is the engine's user data and the window's user
  // pointer; it must outlive the engine, so it is let go only after the shutdown.
  auto* flutter_engine_pointer = new embedder::FlutterEngine*(engine_.get());
  down.add([flutter_engine_pointer] { delete flutter_engine_pointer; });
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

  tasker::Tasker* glfw_tasker = kept->glfw_taskers.emplace_back(tasker::New(wakeup)).get();
  BuiltinGLFWTasker(glfw_tasker);

  std::unique_ptr<WindowManager> manager = NewWindowManager();
  manager->forced_pixel_ratio = config_.force_pixel_ratio;
  active_window_manager = manager.get();
  manager->GlfwRefreshCallback(window_);

  glfwSetWindowRefreshCallback(window_,
                               [](GLFWwindow* w) { active_window_manager->GlfwRefreshCallback(w); });
  glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
    BuiltinKeyCallback(w, key, scancode, action, mods);
  });
  glfwSetCharCallback(
      window_, [](GLFWwindow* w, unsigned int codepoint) { BuiltinCharCallback(w, codepoint); });
  glfwSetWindowIconifyCallback(window_, [](GLFWwindow* w, int iconified) {
    BuiltinIconifyCallback(w, iconified == GLFW_TRUE);
  });
  glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int entered) {
    active_window_manager->GlfwCursorEnterCallback(w, entered == GLFW_TRUE);
  });
  glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) {
    active_window_manager->GlfwCursorPosCallback(w, x, y);
  });
  glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int mods) {
    active_window_manager->GlfwMouseButtonCallback(w, button, action, mods);
  });
  glfwSetScrollCallback(window_, [](GLFWwindow* w, double xoff, double yoff) {
    active_window_manager->GlfwScrollCallback(w, xoff, yoff);
  });

  down.add([this] { engine_->Shutdown(); });

  while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
    glfwWaitEventsTimeout(0.016);
    embedder::FlutterEngineFlushPendingTasksNow();
    glfw_tasker->ExecuteTasks();
    msgr.EngineTasker().ExecuteTasks();
  }

  std::printf("tarnex: closing application\n");
  std::fflush(stdout);
  // No queue is drained from here on: release every thread still waiting in one, and
  // make later hand-overs return at once, before the state they would touch goes away.
  glfw_tasker->Close();
  msgr.EngineTasker().Close();
  active_window_manager = nullptr;
  return {};
}

}  // namespace flutter

#include "tarnex/application.hpp"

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

#include "tarnex/builtin_plugins.hpp"
#include "tarnex/glfw.hpp"
#include "tarnex/internal/execpath/path.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/messenger.hpp"

namespace flutter {
namespace {

// Undo steps registered as start-up proceeds; run in reverse on every way out of Run.
class teardown {
 public:
  teardown() = default;
  teardown(const teardown&) = delete;
  teardown& operator=(const teardown&) = delete;
  ~teardown() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
  }
  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> steps_;
};

Error glfwError() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? Error(description) : Error();
}

std::string typeName(const Plugin& p) {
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
struct processLifetime {
  std::vector<std::unique_ptr<messenger>> messengers;
  std::vector<std::unique_ptr<tasker::Tasker>> glfwTaskers;
};
processLifetime* const kept = new processLifetime;

// The process's one window manager: GLFW callbacks are plain functions and the window's
// user pointer belongs to the engine cell, so the callbacks reach it through here.
windowManager* activeWindowManager = nullptr;

}  // namespace

std::unique_ptr<Application> NewApplication(std::vector<Option> options) {
  std::unique_ptr<Application> app(new Application());
  app->config_ = defaultApplicationConfig;
  for (Plugin* p : builtinPlugins()) options.push_back(AddPlugin(p));
  for (const Option& option : options) option(app->config_);
  return app;
}

Error Run(std::vector<Option> options) { return NewApplication(std::move(options))->Run(); }

Error Application::Run() {
  teardown down;

  if (glfwInit() == GLFW_FALSE) return Error::Wrap("glfw init", glfwError());
  down.add([] { glfwTerminate(); });

  GLFWmonitor* monitor = nullptr;
  if (config_.windowMode == WindowModeBorderless) {
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  } else if (config_.windowMode == WindowModeBorderlessFullscreen) {
    monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) {
      return Error::Wrap("no primary monitor for a full-screen window", glfwError());
    }
    config_.windowInitialDimensions = {mode->width, mode->height};
    glfwWindowHint(GLFW_RED_BITS, mode->redBits);
    glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
    glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
  } else if (config_.windowMode != WindowModeDefault) {
    return Error("invalid window mode flutter.windowMode");
  }

  window_ = glfwCreateWindow(static_cast<int>(config_.windowInitialDimensions.width),
                             static_cast<int>(config_.windowInitialDimensions.height), "Loading..",
                             monitor, nullptr);
  if (window_ == nullptr) return Error::Wrap("creating glfw window", glfwError());
  glfwDefaultWindowHints();
  down.add([this] { glfwDestroyWindow(window_); });

  if (config_.windowIconProvider) {
    auto [images, err] = config_.windowIconProvider();
    if (err) return Error::Wrap("getting images from icon provider", err);
    std::vector<GLFWimage> icons;
    for (Image& image : images) {
      icons.push_back({image.width, image.height, image.pixels.data()});
    }
    glfwSetWindowIcon(window_, static_cast<int>(icons.size()), icons.data());
  }

  if (config_.windowInitializerDeprecated) {
    if (Error err = config_.windowInitializerDeprecated(window_)) {
      return Error::Wrap("executing window initializer", err);
    }
  }

  const windowDimensionLimits& limits = config_.windowDimensionLimits;
  if (limits.minWidth != 0) {
    glfwSetWindowSizeLimits(window_, static_cast<int>(limits.minWidth),
                            static_cast<int>(limits.minHeight), static_cast<int>(limits.maxWidth),
                            static_cast<int>(limits.maxHeight));
  }

  engine_ = embedder::NewFlutterEngine();

  // Queued work wakes the loop at once instead of after the 16 ms event wait.
  auto wakeup = [] { glfwPostEmptyEvent(); };
  messenger& msgr = *kept->messengers.emplace_back(newMessenger(*engine_, wakeup));

  for (Plugin* p : config_.plugins) {
    if (Error err = p->InitPlugin(msgr)) {
      return Error::Wrap("failed to initialize plugin " + typeName(*p), err);
    }
    if (auto* withWindow = dynamic_cast<PluginGLFW*>(p)) {
      if (Error err = withWindow->InitPluginGLFW(window_)) {
        return Error::Wrap("failed to initialize glfw plugin" + typeName(*p), err);
      }
    }
  }

  auto pathBesideExecutable = [](const std::string& configured,
                                 const char* name) -> Result<std::string> {
    if (!configured.empty()) return {configured, {}};
    auto [exe, err] = execpath::ExecPath();
    if (err) return {{}, Error::Wrap("failed to resolve path for executable", err)};
    return {execpath::Join(execpath::Dir(exe), name), {}};
  };
  auto [assets, assetsErr] = pathBesideExecutable(config_.flutterAssetsPath, "flutter_assets");
  if (assetsErr) return assetsErr;
  engine_->AssetsPath = assets;
  auto [icu, icuErr] = pathBesideExecutable(config_.icuDataPath, "icudtl.dat");
  if (icuErr) return icuErr;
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
    msgr.handlePlatformMessage(message);
  };

  builtinKeyboardLayout(config_.keyboardLayout);

  // The engine cell: its address is the engine's user data and the window's user
  // pointer; it must outlive the engine, so it is let go only after the shutdown.
  auto* flutterEnginePointer = new embedder::FlutterEngine*(engine_.get());
  down.add([flutterEnginePointer] { delete flutterEnginePointer; });
  glfwSetWindowUserPointer(window_, flutterEnginePointer);

  const embedder::Result result = engine_->Run(flutterEnginePointer, config_.vmArguments);
  if (result != embedder::ResultSuccess) {
    const char* meaning = result == embedder::ResultInvalidLibraryVersion
                              ? "invalid library version"
                          : result == embedder::ResultInvalidArguments ? "invalid arguments"
                                                                       : "unknown result code";
    std::printf("tarnex: engine.Run() returned result code %d (%s)\n", result, meaning);
    std::fflush(stdout);
    // Ends at once: no teardown runs on this path.
    std::_Exit(1);
  }

  tasker::Tasker* glfwTasker = kept->glfwTaskers.emplace_back(tasker::New(wakeup)).get();
  builtinGLFWTasker(glfwTasker);

  std::unique_ptr<windowManager> manager = newWindowManager();
  manager->forcedPixelRatio = config_.forcePixelRatio;
  activeWindowManager = manager.get();
  manager->glfwRefreshCallback(window_);

  glfwSetWindowRefreshCallback(window_,
                               [](GLFWwindow* w) { activeWindowManager->glfwRefreshCallback(w); });
  glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
    builtinKeyCallback(w, key, scancode, action, mods);
  });
  glfwSetCharCallback(
      window_, [](GLFWwindow* w, unsigned int codepoint) { builtinCharCallback(w, codepoint); });
  glfwSetWindowIconifyCallback(window_, [](GLFWwindow* w, int iconified) {
    builtinIconifyCallback(w, iconified == GLFW_TRUE);
  });
  glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int entered) {
    activeWindowManager->glfwCursorEnterCallback(w, entered == GLFW_TRUE);
  });
  glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) {
    activeWindowManager->glfwCursorPosCallback(w, x, y);
  });
  glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int button, int action, int mods) {
    activeWindowManager->glfwMouseButtonCallback(w, button, action, mods);
  });
  glfwSetScrollCallback(window_, [](GLFWwindow* w, double xoff, double yoff) {
    activeWindowManager->glfwScrollCallback(w, xoff, yoff);
  });

  down.add([this] { engine_->Shutdown(); });

  while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
    glfwWaitEventsTimeout(0.016);
    embedder::FlutterEngineFlushPendingTasksNow();
    glfwTasker->ExecuteTasks();
    msgr.engineTasker().ExecuteTasks();
  }

  std::printf("tarnex: closing application\n");
  std::fflush(stdout);
  // No queue is drained from here on: release every thread still waiting in one, and
  // make later hand-overs return at once, before the state they would touch goes away.
  glfwTasker->Close();
  msgr.engineTasker().Close();
  activeWindowManager = nullptr;
  return {};
}

}  // namespace flutter

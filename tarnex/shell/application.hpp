#pragma once

#include <memory>
#include <vector>

#include "tarnex/embedder/embedder.hpp"
#include "tarnex/error.hpp"
#include "tarnex/shell/option.hpp"

struct GLFWwindow;

namespace flutter {

class LoopTrace;
class LoopWaker;
class Messenger;
class TaskRunner;
class Teardown;
class WindowManager;
namespace tasker {
class Tasker;
}  // namespace tasker

// The top-level object: the configuration, and once running the engine binding record
// and the window. One per process.
class Application {
 public:
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  // Opens the window, starts the engine and runs the main loop on the calling thread
  // until the window is asked to close; then tears down in reverse order and returns
  // no error. Start-up failures return an error after undoing what was done, except
  // an engine that refuses to start, which writes its line and ends the process with
  // status 1. Called once, on the thread that is to own GLFW.
  Error Run();

  // The configuration as the options left it; read-only, for inspection.
  const Config& Configuration() const { return config_; }

 private:
  friend std::unique_ptr<Application> NewApplication(std::vector<Option> options);
  Application();

  // The steps of Run, each paired with its undo where it has one; a step that makes
  // something registers its undo on |down|. Main thread.
  Error OpenWindow(Teardown& down);
  void CloseWindow();
  // The engine binding, the messenger bound to it, and the task runner when configured.
  Messenger& BindEngine(LoopWaker& waker);
  // The assets, the ICU data, the renderer callbacks and the platform messages.
  Error ConfigureEngine(Messenger& messenger, LoopWaker& waker);
  // Ends the process when the engine refuses to start (see Run).
  void StartEngine(Teardown& down);
  void ShutDownEngine();
  // The queue the main loop drains, handed to the built-in plugins; the loop watches
  // the desktop's events.
  tasker::Tasker& OpenMainThreadQueue(Teardown& down);
  // The user's settings, before the first metrics and so before the first frame.
  void SendSettings(Messenger& messenger);
  std::unique_ptr<WindowManager> AttachWindowManager();
  void RunLoop(Messenger& messenger, tasker::Tasker& main_thread);
  // Closes the queues and detaches the window manager once the loop has ended.
  void CloseLoop(Messenger& messenger, tasker::Tasker& main_thread);

  Config config_;
  std::shared_ptr<embedder::FlutterEngine> engine_;
  GLFWwindow* window_ = nullptr;
  // The engine's tasks for the main thread, when it was given a platform task runner;
  // the engine may post until its shutdown, which Run's end precedes.
  std::unique_ptr<TaskRunner> tasks_;
  // The record of the loop's passes (OptionLoopTrace); records nothing without a file.
  std::unique_ptr<LoopTrace> trace_;
};

// A new application: the default configuration, |options| and then the built-in
// plugins' options applied in order. Nothing is started.
std::unique_ptr<Application> NewApplication(std::vector<Option> options);

// NewApplication(options) followed by Run of that application.
Error Run(std::vector<Option> options);

}  // namespace flutter

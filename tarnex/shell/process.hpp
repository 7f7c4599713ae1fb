#pragma once

// The state that lives as long as the process, in one place.

#include <memory>
#include <vector>

#include "tarnex/builtin/builtin_plugins.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/shell/loop_waker.hpp"
#include "tarnex/shell/messenger.hpp"
#include "tarnex/shell/window_manager.hpp"

namespace flutter {

// The process's one owner of what outlives an application run: the built-in plugins
// (single instances that keep using the messenger they were given), the messengers and
// main-thread queues handed to them (handler threads may still hold a queue after the
// loop), and, while an application runs, its window manager. Made on first use and never
// destroyed, so nothing here dies under a late worker thread, and leak checkers see it
// held. GLFW callbacks are plain functions whose window user pointer belongs to the
// engine cell, so they find the plugins and the window manager through here.
// The engine binding records are kept by the embedder layer's own registry.
class Process {
 public:
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The one instance. Any thread; the first call must come before threads share it.
  static Process& Get();

  // Main thread only, as are the plugins' callbacks.
  BuiltinPlugins& Builtins() { return builtins_; }

  // Keeps |messenger| (or |main_thread|) until the process ends and returns it. Main
  // thread, during start-up.
  Messenger& Keep(std::unique_ptr<Messenger> messenger);
  tasker::Tasker& Keep(std::unique_ptr<tasker::Tasker> main_thread);

  // The main loop's wait and wake-up, which the queues handed out call from any thread,
  // also after the loop.
  LoopWaker& Waker() { return waker_; }

  // The running application's window manager, or null outside the main loop. Owned by
  // the application; main thread only.
  WindowManager* ActiveWindowManager() const { return window_manager_; }
  void SetActiveWindowManager(WindowManager* manager) { window_manager_ = manager; }

 private:
  Process() = default;

  BuiltinPlugins builtins_;
  LoopWaker waker_;
  std::vector<std::unique_ptr<Messenger>> messengers_;
  std::vector<std::unique_ptr<tasker::Tasker>> main_thread_queues_;
  WindowManager* window_manager_ = nullptr;
};

}  // namespace flutter

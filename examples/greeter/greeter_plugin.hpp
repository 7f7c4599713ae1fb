#pragma once

// The example's own plugin: the method channel "tarnex.example/greeter" in the JSON
// method-call format, with one handler of each kind and calls to the Dart side.
//
//   greet      {"name": s}     -> "Hello, s!"        synchronous: on the main thread
//   sumTo      {"n": n}        -> 1 + 2 + ... + n    asynchronous: on a worker thread
//   startTicks {"count": c}    -> null at once; then a thread of the plugin calls
//                                 "tick" on the Dart side with 1, 2, ..., c, 100 ms apart,
//                                 and "ticksDone" with c
//   greetUser                  -> null at once; calls "userName" on the Dart side and,
//                                 with the name it answers, "greeting" with "Hello, name!"

#include <atomic>
#include <memory>
#include <thread>

#include "tarnex/plugin/method_channel.hpp"
#include "tarnex/shell/plugin.hpp"

namespace greeter {

class GreeterPlugin : public flutter::Plugin {
 public:
  GreeterPlugin() = default;
  GreeterPlugin(const GreeterPlugin&) = delete;
  GreeterPlugin& operator=(const GreeterPlugin&) = delete;
  // Stops the ticking thread and waits for it.
  ~GreeterPlugin() override;

  // Registers the channel on |messenger|, which outlives the plugin's use of it.
  flutter::Error InitPlugin(flutter::plugin::BinaryMessenger& messenger) override;

 private:
  // Runs on the main thread (a synchronous handler), so it alone starts the thread.
  flutter::Result<flutter::Value> StartTicks(const flutter::Value& arguments);

  std::unique_ptr<flutter::plugin::MethodChannel> channel_;
  std::thread ticker_;
  std::atomic<bool> ticking_{false};
  std::atomic<bool> stop_{false};
};

}  // namespace greeter

#include "greeter_plugin.hpp"

#include <chrono>
#include <string>

#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tarnex/plugin/log.hpp"

namespace greeter {

using flutter::Error;
using flutter::Result;
using flutter::Value;

namespace {

// The one member |key| of a JSON object argument; the error names the field.
template <class T>
Result<T> Argument(const Value& arguments, const char* key) {
  T value{};
  Error err = flutter::plugin::DecodeJSON(arguments, {{key, &value}});
  return {value, err};
}

}  // namespace

GreeterPlugin::~GreeterPlugin() {
  stop_ = true;
  if (ticker_.joinable()) ticker_.join();
}

Error GreeterPlugin::InitPlugin(flutter::plugin::BinaryMessenger& messenger) {
  channel_ = flutter::plugin::NewMethodChannel(
      messenger, "tarnex.example/greeter", std::make_shared<flutter::plugin::JSONMethodCodec>());

  // Quick and on the main thread: the answer goes out before the next message comes in.
  channel_->HandleFuncSync("greet", [](const Value& arguments) -> Result<Value> {
    auto [name, err] = Argument<std::string>(arguments, "name");
    if (err) return {{}, err};
    return {"Hello, " + name + "!", {}};
  });

  // Slow work on a worker thread: the main loop, and so the window, keeps running.
  channel_->HandleFunc("sumTo", [](const Value& arguments) -> Result<Value> {
    auto [n, err] = Argument<int64_t>(arguments, "n");
    if (err) return {{}, err};
    if (n < 0 || n > 100'000'000) return {{}, Error("n must be from 0 to 100000000")};
    int64_t sum = 0;
    for (int64_t i = 1; i <= n; ++i) sum += i;
    return {sum, {}};
  });

  // A call to the Dart side whose result is used: the user's name comes back from
  // "userName" and the greeting goes to the Dart side as "greeting".
  channel_->HandleFuncSync("greetUser", [this](const Value&) -> Result<Value> {
    channel_->InvokeMethod("userName", Value(), [this](Result<Value> name) {
      if (name.err) {
        flutter::plugin::LogLine("userName: " + name.err.Text());
        return;
      }
      std::string text;
      if (Error err = flutter::plugin::DecodeJSON(name.value, &text)) {
        flutter::plugin::LogLine("userName: " + err.Text());
        return;
      }
      (void)channel_->InvokeMethod("greeting", "Hello, " + text + "!");
    });
    return {};
  });

  channel_->HandleFuncSync("startTicks",
                           [this](const Value& arguments) { return StartTicks(arguments); });
  return {};
}

Result<Value> GreeterPlugin::StartTicks(const Value& arguments) {
  auto [count, err] = Argument<int64_t>(arguments, "count");
  if (err) return {{}, err};
  if (ticking_) return {{}, Error("already ticking")};
  if (ticker_.joinable()) ticker_.join();  // the last run has ended: ticking_ is false
  ticking_ = true;
  ticker_ = std::thread([this, count] {
    // Calls to the Dart side may come from any thread; the messenger takes them to the
    // engine. Nothing answers them: the Dart side's handler returns nothing.
    for (int64_t i = 1; i <= count && !stop_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (auto [reply, err] = channel_->InvokeMethod("tick", i); err) {
        flutter::plugin::LogLine("tick " + std::to_string(i) + ": " + err.Text());
      }
    }
    if (!stop_) (void)channel_->InvokeMethod("ticksDone", count);
    ticking_ = false;
  });
  return {};
}

}  // namespace greeter

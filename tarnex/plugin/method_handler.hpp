#pragma once

#include <functional>
#include <memory>

#include "tarnex/error.hpp"
#include "tarnex/plugin/value.hpp"

namespace flutter::plugin {

// Handles the calls of one method on a MethodChannel. Runs on the main thread when
// registered with HandleSync (and must then not wait for the main thread), on a worker
// thread when registered with Handle (and may then block). With JSONMethodCodec the
// arguments are a RawJSON; decode them with DecodeJSON (json.hpp).
// Return a reply value (empty gives null) or an error; the channel sends the envelope.
// An exception that escapes is caught by the channel and answered with an error envelope.
class MethodHandler {
 public:
  virtual ~MethodHandler() = default;
  virtual Result<Value> HandleMethod(const Value& arguments) = 0;
};

// A MethodHandler made of a function.
class MethodHandlerFunc final : public MethodHandler {
 public:
  using Function = std::function<Result<Value>(const Value& arguments)>;

  explicit MethodHandlerFunc(Function f) : f_(std::move(f)) {}

  Result<Value> HandleMethod(const Value& arguments) override { return f_(arguments); }

  // A handler for |f|, or null for an empty |f|.
  static std::shared_ptr<MethodHandler> From(Function f) {
    return f ? std::make_shared<MethodHandlerFunc>(std::move(f)) : nullptr;
  }

 private:
  Function f_;
};

}  // namespace flutter::plugin

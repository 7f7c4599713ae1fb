#pragma once

#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace flutter {

// An error value: a message and an optional cause. Empty means "no error".
// The text of a wrapped error is the message, ": ", then the cause's text.
// Errors are cheap to copy (shared, immutable) and safe to pass across threads.
class Error {
 public:
  Error() = default;

  // A new error whose whole text is |message|.
  explicit Error(std::string message);

  // |message| wrapping |cause|. Wrapping an empty cause gives a plain error.
  static Error Wrap(std::string message, Error cause);

  // An error that carries a typed detail (FlutterError, MessageTypeError); its text is
  // |detail.Error()|. As<T>() finds the detail again anywhere in a wrap chain.
  template <class T>
  static Error Of(T detail) {
    std::string text = detail.Error();
    Error e(std::move(text));
    auto impl = std::make_shared<Impl>(*e.impl_);
    impl->detail = std::make_shared<const T>(std::move(detail));
    impl->detail_type = &typeid(T);
    e.impl_ = std::move(impl);
    return e;
  }

  explicit operator bool() const { return impl_ != nullptr; }

  // The full text: message, then ": " and the cause's text for each wrapped cause.
  std::string Text() const;

  // The message of this layer alone.
  const std::string& Message() const;

  // The wrapped cause, or an empty error.
  Error Cause() const;

  // The typed detail of this error or of any cause, or null.
  template <class T>
  const T* As() const {
    for (const Impl* i = impl_.get(); i != nullptr; i = i->cause.get()) {
      if (i->detail_type != nullptr && *i->detail_type == typeid(T)) {
        return static_cast<const T*>(i->detail.get());
      }
    }
    return nullptr;
  }

 private:
  struct Impl {
    std::string message;
    std::shared_ptr<const void> detail;
    const std::type_info* detail_type = nullptr;
    std::shared_ptr<const Impl> cause;
  };
  std::shared_ptr<const Impl> impl_;
};

// Runs |f| and returns what escaped it as an error: the exception's what(), or
// "unknown exception" for one not derived from std::exception; empty when nothing
// escaped. For the edges no exception may cross: C callbacks (GLFW's, the engine's) and
// queues whose callers wait for a task.
template <class F>
Error CatchException(F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return {};
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("unknown exception");
  }
}

// A value and an error, returned together: on failure |value| is default-constructed.
// Use with structured bindings: auto [reply, err] = channel.Send(...);
template <class T>
struct [[nodiscard]] Result {
  T value{};
  Error err;
};

}  // namespace flutter

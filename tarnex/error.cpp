/*
 * Builds error chains from shared immutable nodes: each one is filled in through a non-const
 * pointer, then published as const, so copies of an error can share it.
 */
#include "tarnex/error.hpp"

namespace flutter {

Error::Error(std::string message) {
  auto impl = std::make_shared<Impl>();
  impl->message = std::move(message);
  impl_ = std::move(impl);
}

Error Error::Wrap(std::string message, Error cause) {
  Error e(std::move(message));
  // The node behind |e| is already const, so the cause goes on a copy.
  auto impl = std::make_shared<Impl>(*e.impl_);
  impl->cause = std::move(cause.impl_);
  e.impl_ = std::move(impl);
  return e;
}

std::string Error::Text() const {
  std::string text;
  for (const Impl* i = impl_.get(); i != nullptr; i = i->cause.get()) {
    if (i != impl_.get()) text += ": ";
    text += i->message;
  }
  return text;
}

const std::string& Error::Message() const {
  static const std::string empty;
  return impl_ ? impl_->message : empty;
}

Error Error::Cause() const {
  Error e;
  if (impl_) e.impl_ = impl_->cause;
  return e;
}

}  // namespace flutter

#pragma once

#include <memory>

#include "tarnex/plugin/method_channel.hpp"
#include "tarnex/plugin/plugin.hpp"

namespace flutter {

// Owns "flutter/navigation", on which the host calls the framework ("popRoute" on
// Escape). No method handler is registered.
class NavigationPlugin final : public Plugin {
 public:
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;

  // The channel, made by InitPlugin (null before); used on the main thread. Owned by
  // this plugin.
  plugin::MethodChannel* Channel() const { return channel_.get(); }

 private:
  std::unique_ptr<plugin::MethodChannel> channel_;
};

}  // namespace flutter

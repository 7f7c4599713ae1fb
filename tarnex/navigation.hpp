#pragma once

#include <memory>

#include "tarnex/option.hpp"
#include "tarnex/plugin/method-channel.hpp"

namespace flutter {

// Owns "flutter/navigation", on which the host calls the framework ("popRoute" on
// Escape). No method handler is registered.
class navigationPlugin final : public Plugin {
 public:
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;

  // Set by InitPlugin; used on the main thread.
  std::unique_ptr<plugin::MethodChannel> channel;
};

extern navigationPlugin defaultNavigationPlugin;

}  // namespace flutter

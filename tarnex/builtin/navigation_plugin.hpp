#pragma once

#include <memory>

#include "tarnex/shell/option.hpp"
#include "tarnex/plugin/method_channel.hpp"

namespace flutter {

// Owns "flutter/navigation", on which the host calls the framework ("PopRoute" on
// Escape). No method handler is registered.
class NavigationPlugin final : public Plugin {
 public:
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;

  // Set by InitPlugin; used on the main thread.
  std::unique_ptr<plugin::MethodChannel> channel;
};

extern NavigationPlugin default_navigation_plugin;

}  // namespace flutter

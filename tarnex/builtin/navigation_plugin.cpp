#include "tarnex/builtin/navigation_plugin.hpp"

#include "tarnex/plugin/json_method_codec.hpp"

namespace flutter {

NavigationPlugin default_navigation_plugin;

Error NavigationPlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  channel = plugin::NewMethodChannel(messenger, "flutter/navigation",
                                     std::make_shared<plugin::JSONMethodCodec>());
  return {};
}

}  // namespace flutter

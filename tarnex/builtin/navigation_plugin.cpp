/*
 * Opens the navigation channel with the JSON method codec, so calls made through Channel() are
 * encoded as JSON.
 */
#include "tarnex/builtin/navigation_plugin.hpp"

#include "tarnex/plugin/json_method_codec.hpp"

namespace flutter {

Error NavigationPlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  channel_ = plugin::NewMethodChannel(messenger, "flutter/navigation",
                                      std::make_shared<plugin::JSONMethodCodec>());
  return {};
}

}  // namespace flutter

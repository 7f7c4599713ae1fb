/*
 * Opens the navigation channel with a JSON method codec; the channel pointer is null until
 * InitPlugin has run.
 */
#include "tarnex/navigation.hpp"

#include "tarnex/plugin/json-method-codec.hpp"

namespace flutter {

navigationPlugin defaultNavigationPlugin;

Error navigationPlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  channel = plugin::NewMethodChannel(messenger, "flutter/navigation",
                                     std::make_shared<plugin::JSONMethodCodec>());
  return {};
}

}  // namespace flutter

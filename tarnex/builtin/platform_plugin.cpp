#include "tarnex/builtin/platform_plugin.hpp"

#include <GLFW/glfw3.h>

#include <string>
#include <utility>

#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/json_method_codec.hpp"

namespace flutter {

Error PlatformPlugin::InitPlugin(plugin::BinaryMessenger& m) {
  messenger_ = &m;
  return {};
}

Error PlatformPlugin::InitPluginGLFW(GLFWwindow* w) {
  window_ = w;
  channel_ = plugin::NewMethodChannel(*messenger_, "flutter/platform",
                                      std::make_shared<plugin::JSONMethodCodec>());
  channel_->HandleFuncSync("Clipboard.setData", [this](const Value& arguments) {
    return HandleClipboardSetData(arguments);
  });
  channel_->HandleDeferred("Clipboard.getData",
                           [this](const Value& arguments, plugin::MethodResponder responder) {
                             HandleClipboardGetData(arguments, std::move(responder));
                           });
  channel_->HandleFuncSync(
      "SystemChrome.setApplicationSwitcherDescription",
      [this](const Value& arguments) { return HandleWindowSetTitle(arguments); });
  channel_->HandleFuncSync("SystemNavigator.pop", [this](const Value& arguments) {
    return HandleSystemNavigatorPop(arguments);
  });
  return {};
}

Error PlatformPlugin::WindowAvailable() const {
  // After the loop the window may already be destroyed.
  if (main_thread_ == nullptr || main_thread_->Closed()) return Error("the main loop has ended");
  return {};
}

Result<Value> PlatformPlugin::HandleClipboardSetData(const Value& arguments) {
  std::string text;
  if (Error err = plugin::DecodeJSON(arguments, {{"text", &text}})) {
    return {{}, Error::Wrap("failed to decode json arguments for handleClipboardSetData", err)};
  }
  if (Error err = WindowAvailable()) return {{}, Error::Wrap("failed to set clipboard", err)};
  if (Error err = desktop_.WriteClipboard(window_, text)) {
    return {{}, Error::Wrap("failed to set clipboard", err)};
  }
  return {};
}

void PlatformPlugin::HandleClipboardGetData(const Value& arguments,
                                            plugin::MethodResponder responder) {
  std::string format;
  if (Error err = plugin::DecodeJSON(arguments, &format)) {
    return responder.Send(
        {{}, Error::Wrap("failed to decode json arguments for handleClipboardGetData", err)});
  }
  if (format != "text/plain") {
    return responder.Send({{},
                           Error("obtaining mime type " + format +
                                 " from clipboard is not yet supported in tarnex")});
  }
  if (Error err = WindowAvailable()) {
    return responder.Send({{}, Error::Wrap("failed to get string from clipboard", err)});
  }
  desktop_.ReadClipboard(window_, [responder](Result<std::string> read) {
    if (read.err) {
      return responder.Send({{}, Error::Wrap("failed to get string from clipboard", read.err)});
    }
    // Text from another program may be any bytes; the JSON writer makes invalid UTF-8 U+FFFD.
    responder.Send({Record{{{"text", std::move(read.value)}}}, {}});
  });
}

Result<Value> PlatformPlugin::HandleWindowSetTitle(const Value& arguments) {
  std::string label;
  int64_t primary_color = 0;  // decoded so that a malformed colour is refused, then unused
  if (Error err =
          plugin::DecodeJSON(arguments, {{"label", &label}, {"primaryColor", &primary_color}})) {
    return {{}, Error::Wrap("failed to decode arguments", err)};
  }
  if (Error err = WindowAvailable()) return {{}, Error::Wrap("failed to set window title", err)};
  if (Error err = desktop_.SetTitle(window_, label)) {
    return {{}, Error::Wrap("failed to set window title", err)};
  }
  return {};
}

}  // namespace flutter

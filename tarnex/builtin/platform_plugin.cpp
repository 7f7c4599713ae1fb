#include "tarnex/builtin/platform_plugin.hpp"

#include <GLFW/glfw3.h>

#include <string>
#include <utility>

#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tarnex/log.hpp"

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
  channel_->HandleDeferred("Clipboard.hasStrings",
                           [this](const Value& arguments, plugin::MethodResponder responder) {
                             HandleClipboardHasStrings(arguments, std::move(responder));
                           });
  // A current framework calls these; a desktop window has nothing to do for them.
  for (const char* method : {"SystemSound.play", "HapticFeedback.vibrate",
                             "SystemChrome.setSystemUIOverlayStyle",
                             "SystemChrome.setPreferredOrientations"}) {
    channel_->HandleIgnored(method);
  }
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

void PlatformPlugin::HandleClipboardHasStrings(const Value& arguments,
                                               plugin::MethodResponder responder) {
  std::string format;
  if (Error err = plugin::DecodeJSON(arguments, &format)) {
    return responder.Send(
        {{}, Error::Wrap("failed to decode json arguments for handleClipboardHasStrings", err)});
  }
  const auto answer = [responder](bool value) { responder.Send({Record{{{"value", value}}}, {}}); };
  // Only text is ever on offer here.
  if (format != "text/plain") return answer(false);
  // Once the loop has ended there is no clipboard to read; an error would raise in the
  // application for a question that has a safe answer.
  if (WindowAvailable()) return answer(false);
  // The same read as getData, with its bounds; a read that fails (no owner, no text, an
  // owner that did not answer in time) is no text.
  desktop_.ReadClipboard(window_, [answer](Result<std::string> read) {
    if (read.err) {
      // An empty clipboard is common and no fault; anything else is worth a line.
      if (!Desktop::HoldsNoText(read.err)) {
        plugin::LogLine("unable to check the clipboard for text: " + read.err.Text());
      }
      return answer(false);
    }
    answer(!read.value.empty());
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

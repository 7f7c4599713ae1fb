/*
 * Serves clipboard and window requests from the framework. Set-up has two steps: InitPlugin stores
 * the messenger, and InitPluginGLFW then uses it to open the channel and register the handlers.
 * The clipboard and title handlers decode their arguments first and then pass the GLFW call to
 * onMainThread, which blocks until the call has run or cannot run.
 */
#include "tarnex/platform.hpp"

#include <GLFW/glfw3.h>

#include <string>

#include "tarnex/clipboard.hpp"
#include "tarnex/plugin/json-method-codec.hpp"
#include "tarnex/plugin/json.hpp"

namespace flutter {

platformPlugin defaultPlatformPlugin;

Error platformPlugin::InitPlugin(plugin::BinaryMessenger& m) {
  messenger = &m;
  return {};
}

Error platformPlugin::InitPluginGLFW(GLFWwindow* w) {
  window = w;
  channel = plugin::NewMethodChannel(*messenger, "flutter/platform",
                                     std::make_shared<plugin::JSONMethodCodec>());
  // The closures hold a bare this, so the plugin must stay alive at its address for as long as the
  // channel can call them.
  channel->HandleFunc("Clipboard.setData",
                      [this](const Value& arguments) { return handleClipboardSetData(arguments); });
  channel->HandleFunc("Clipboard.getData",
                      [this](const Value& arguments) { return handleClipboardGetData(arguments); });
  channel->HandleFunc("SystemChrome.setApplicationSwitcherDescription",
                      [this](const Value& arguments) { return handleWindowSetTitle(arguments); });
  channel->HandleFunc("SystemNavigator.pop", [this](const Value& arguments) {
    return handleSystemNavigatorPop(arguments);
  });
  return {};
}

// Must not be called on the thread that drains glfwTasker: Do would wait for a task that only its
// own caller could run. The error covers three cases: no queue set, a closed queue, and an f that
// threw.
Error platformPlugin::onMainThread(const std::function<void()>& f) {
  // After the loop has ended nothing drains the queue: Do gives up instead of waiting,
  // and the window may already be gone, so the caller must not touch it either.
  if (glfwTasker == nullptr || !glfwTasker->Do(f)) return Error("the main loop has ended");
  return {};
}

Result<Value> platformPlugin::handleClipboardSetData(const Value& arguments) {
  std::string text;
  if (Error err = plugin::DecodeJSON(arguments, {{"text", &text}})) {
    return {{}, Error::Wrap("failed to decode json arguments for handleClipboardSetData", err)};
  }
  // Capturing locals by reference works because Do returns only when the closure has finished or
  // will not run.
  if (Error err = onMainThread([&] { glfwSetClipboardString(window, text.c_str()); })) {
    return {{}, Error::Wrap("failed to set clipboard", err)};
  }
  return {};
}

Result<Value> platformPlugin::handleClipboardGetData(const Value& arguments) {
  std::string format;
  if (Error err = plugin::DecodeJSON(arguments, &format)) {
    return {{}, Error::Wrap("failed to decode json arguments for handleClipboardGetData", err)};
  }
  // Other formats are refused before the main thread is involved.
  if (format != "text/plain") {
    return {
        {},
        Error("obtaining mime type " + format + " from clipboard is not yet supported in tarnex")};
  }
  std::string text;
  Error readErr;
  // Two errors are kept apart: err says whether the closure ran, readErr whether the clipboard
  // could be read. The second is looked at only when the first is empty, as readErr means nothing
  // if the closure did not run.
  Error err = onMainThread([&] {
    auto read = ReadClipboard(window);
    text = std::move(read.value);
    readErr = read.err;
  });
  if (!err) err = readErr;
  if (err) return {{}, Error::Wrap("failed to get string from clipboard", err)};
  // Text from another program may be any bytes; the JSON writer makes invalid UTF-8 U+FFFD.
  return {Record{{{"text", std::move(text)}}}, {}};
}

Result<Value> platformPlugin::handleWindowSetTitle(const Value& arguments) {
  std::string label;
  int64_t primaryColor = 0;  // decoded so that a malformed colour is refused, then unused
  if (Error err =
          plugin::DecodeJSON(arguments, {{"label", &label}, {"primaryColor", &primaryColor}})) {
    return {{}, Error::Wrap("failed to decode arguments", err)};
  }
  // The label is passed as a C string, so a title ends at its first zero byte.
  if (Error err = onMainThread([&] { glfwSetWindowTitle(window, label.c_str()); })) {
    return {{}, Error::Wrap("failed to set window title", err)};
  }
  return {};
}

}  // namespace flutter

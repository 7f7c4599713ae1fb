#include "tarnex/builtin/text_input_plugin.hpp"

#include <GLFW/glfw3.h>

#include <cassert>
#include <string>
#include <vector>

#include "tarnex/builtin/clipboard.hpp"
#include "tarnex/internal/unicode/utf8.hpp"
#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/log.hpp"

namespace flutter {

TextInputPlugin default_textinput_plugin;

Error TextInputPlugin::InitPlugin(plugin::BinaryMessenger& m) {
  messenger = &m;
  modifier_key = GLFW_MOD_CONTROL;
  word_traveller_key = GLFW_MOD_CONTROL;
  word_traveller_key_shift = GLFW_MOD_CONTROL | GLFW_MOD_SHIFT;
  return {};
}

Error TextInputPlugin::InitPluginGLFW(GLFWwindow* w) {
  assert(messenger != nullptr && "InitPlugin must come first");
  window = w;
  channel = plugin::NewMethodChannel(*messenger, "flutter/textinput",
                                     std::make_shared<plugin::JSONMethodCodec>());
  channel->HandleFuncSync("TextInput.setClient",
                          [this](const Value& args) { return HandleSetClient(args); });
  channel->HandleFuncSync("TextInput.clearClient",
                          [this](const Value& args) { return HandleClearClient(args); });
  channel->HandleFuncSync("TextInput.setEditingState",
                          [this](const Value& args) { return HandleSetEditingState(args); });
  return {};
}

Result<Value> TextInputPlugin::HandleSetClient(const Value& arguments) {
  static const char* const kFailure = "failed to decode json arguments for handleSetClient";
  std::vector<RawJSON> args;
  if (Error err = plugin::DecodeJSON(arguments, &args)) return {{}, Error::Wrap(kFailure, err)};
  // A null argument list decodes as no elements.
  if (args.empty()) return {{}, Error::Wrap(kFailure, Error("the client id is missing"))};
  double id = 0;
  Error err = plugin::DecodeJSON(args[0], &id);
  // DecodeJSON leaves a null alone; a null id is no id.
  if (!err && args[0].text == "null") err = Error("cannot decode JSON null into a number");
  if (err) return {{}, Error::Wrap(kFailure, Error::Wrap("the client id is not a number", err))};
  client_id = id;
  return {};
}

Result<Value> TextInputPlugin::HandleClearClient(const Value&) {
  client_id = 0;
  return {};
}

Result<Value> TextInputPlugin::HandleSetEditingState(const Value& arguments) {
  if (client_id == 0) return {{}, Error("cannot set editing state when no client is selected")};
  std::string text;
  int64_t base = 0;
  int64_t extent = 0;
  if (Error err = plugin::DecodeJSON(
          arguments, {{"text", &text}, {"selectionBase", &base}, {"selectionExtent", &extent}})) {
    return {{}, Error::Wrap("failed to decode json arguments for handleSetEditingState", err)};
  }
  // The framework counts offsets in UTF-16 units and may send -1 for "no selection";
  // the model converts and clamps them into the text.
  model.SetClientState(text, base, extent);
  return {};
}

EditingModifier TextInputPlugin::classify(int mods) const {
  if (mods == word_traveller_key_shift) return modsIsWordModifierShift;
  if (mods == word_traveller_key) return modsIsWordModifier;
  if (mods == GLFW_MOD_SHIFT) return modsIsShift;
  return modsNone;
}

void TextInputPlugin::GlfwKeyCallback(GLFWwindow* w, int key, int /*scancode*/, int action,
                                      int mods) {
  if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
    PopRoute();
    return;
  }
  if ((action != GLFW_PRESS && action != GLFW_REPEAT) || client_id == 0) return;

  const EditingModifier flags = classify(mods);
  const bool shortcut = mods == modifier_key;
  switch (key) {
    case GLFW_KEY_ENTER:
      if (shortcut) {
        model.PerformAction("done");
      } else {
        model.AddChar(U"\n");
        model.PerformAction("newline");
      }
      return;
    case GLFW_KEY_BACKSPACE:
      model.Backspace(flags);
      return;
    case GLFW_KEY_DELETE:
      model.Delete(flags);
      return;
    case GLFW_KEY_RIGHT:
      model.MoveCursorRight(flags);
      return;
    case GLFW_KEY_LEFT:
      model.MoveCursorLeft(flags);
      return;
    case GLFW_KEY_HOME:
      model.MoveCursorHome(flags);
      return;
    case GLFW_KEY_END:
      model.MoveCursorEnd(flags);
      return;
    default:
      break;
  }

  // The layout is configurable, so a shortcut key may equal another: the first match
  // decides, even when its condition then fails.
  if (key == keyboard_layout.SelectAll) {
    if (shortcut) model.SelectAll();
  } else if (key == keyboard_layout.Copy) {
    if (shortcut && model.IsSelected()) CopySelection(w);
  } else if (key == keyboard_layout.Cut) {
    if (shortcut && model.IsSelected()) {
      CopySelection(w);
      model.RemoveSelectedText();
    }
  } else if (key == keyboard_layout.Paste) {
    if (shortcut) paste(w);
  }
}

void TextInputPlugin::GlfwCharCallback(GLFWwindow*, unsigned int codepoint) {
  if (client_id == 0) return;
  const char32_t c = codepoint;
  model.AddChar(std::u32string_view(&c, 1));
}

void TextInputPlugin::PopRoute() {
  plugin::MethodChannel* navigation = default_navigation_plugin.channel.get();
  assert(navigation != nullptr &&
         "the navigation plugin is initialised before the key callback runs");
  auto [result, err] = navigation->InvokeMethod("popRoute", Value());
  if (err) plugin::LogLine("failed to pop route after escape key press: " + err.Text());
}

void TextInputPlugin::CopySelection(GLFWwindow* w) {
  glfwSetClipboardString(w, model.GetSelectedText().text.c_str());
}

void TextInputPlugin::paste(GLFWwindow* w) {
  auto [text, err] = ReadClipboard(w);
  if (err) {
    plugin::LogLine("unable to get the clipboard content: " + err.Text());
    return;
  }
  // Another program may put anything on the clipboard: each invalid byte becomes U+FFFD.
  model.AddChar(unicode::DecodeUTF8(text));
}

void TextInputPlugin::UpdateEditingState(const EditingState& state) {
  Record editing{{
      {"text", state.text},
      {"selectionBase", state.selection_base},
      {"selectionExtent", state.selection_extent},
      {"selectionAffinity", "TextAffinity.downstream"},
      {"selectionIsDirectional", false},
      {"composingBase", 0},
      {"composingExtent", 0},
  }};
  // The framework awaits no answer here; a failed send has no one to tell.
  (void)channel->InvokeMethod("TextInputClient.updateEditingState",
                              List{Value(client_id), Value(std::move(editing))});
}

void TextInputPlugin::PerformAction(std::string_view action) {
  (void)channel->InvokeMethod("TextInputClient.performAction",
                              List{Value(client_id), Value(action)});
}

}  // namespace flutter

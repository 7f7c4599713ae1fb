/*
 * Keeps a text model in step with the client the framework has selected: channel calls choose the
 * client and load its text, GLFW's key and character events edit it, and the model reports back
 * through updateEditingState and performAction, which become channel calls. While clientID is 0,
 * editing input is ignored and a new editing state is refused. InitPlugin has to run before
 * InitPluginGLFW, and the channel must exist before the model sends anything.
 */
#include "tarnex/textinput.hpp"

#include <GLFW/glfw3.h>

#include <cassert>
#include <string>
#include <vector>

#include "tarnex/clipboard.hpp"
#include "tarnex/internal/unicode/utf8.hpp"
#include "tarnex/navigation.hpp"
#include "tarnex/plugin/json-method-codec.hpp"
#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/log.hpp"

namespace flutter {

textinputPlugin defaultTextinputPlugin;

Error textinputPlugin::InitPlugin(plugin::BinaryMessenger& m) {
  messenger = &m;
  modifierKey = GLFW_MOD_CONTROL;
  wordTravellerKey = GLFW_MOD_CONTROL;
  // classify compares whole modifier masks, so this value holds both bits: Control with Shift
  // selects by word, Control alone moves by word.
  wordTravellerKeyShift = GLFW_MOD_CONTROL | GLFW_MOD_SHIFT;
  return {};
}

Error textinputPlugin::InitPluginGLFW(GLFWwindow* w) {
  assert(messenger != nullptr && "InitPlugin must come first");
  window = w;
  channel = plugin::NewMethodChannel(*messenger, "flutter/textinput",
                                     std::make_shared<plugin::JSONMethodCodec>());
  // The handlers capture this, so the plugin must stay at its address while the channel can still
  // call them.
  channel->HandleFuncSync("TextInput.setClient",
                          [this](const Value& args) { return handleSetClient(args); });
  channel->HandleFuncSync("TextInput.clearClient",
                          [this](const Value& args) { return handleClearClient(args); });
  channel->HandleFuncSync("TextInput.setEditingState",
                          [this](const Value& args) { return handleSetEditingState(args); });
  return {};
}

// The id is stored last, after every check, so a failed call leaves the previous client selected.
// With arguments [7, {}] clientID becomes 7 and the second element is not used; [] and [null] both
// return an error.
Result<Value> textinputPlugin::handleSetClient(const Value& arguments) {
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
  clientID = id;
  return {};
}

// Zeroing the id is enough to stop editing; the model keeps its text.
Result<Value> textinputPlugin::handleClearClient(const Value&) {
  clientID = 0;
  return {};
}

Result<Value> textinputPlugin::handleSetEditingState(const Value& arguments) {
  if (clientID == 0) return {{}, Error("cannot set editing state when no client is selected")};
  std::string text;
  int64_t base = 0;
  int64_t extent = 0;
  // Decoding goes into locals, so a malformed message leaves the model's text and selection as
  // they were.
  if (Error err = plugin::DecodeJSON(
          arguments, {{"text", &text}, {"selectionBase", &base}, {"selectionExtent", &extent}})) {
    return {{}, Error::Wrap("failed to decode json arguments for handleSetEditingState", err)};
  }
  // The framework counts offsets in UTF-16 units and may send -1 for "no selection";
  // the model converts and clamps them into the text.
  model.setClientState(text, base, extent);
  return {};
}

// The match is exact: Control with Alt equals none of the three masks and gives modsNone, so
// Control+Alt+Left moves like a plain Left.
editingModifier textinputPlugin::classify(int mods) const {
  if (mods == wordTravellerKeyShift) return modsIsWordModifierShift;
  if (mods == wordTravellerKey) return modsIsWordModifier;
  if (mods == GLFW_MOD_SHIFT) return modsIsShift;
  return modsNone;
}

void textinputPlugin::glfwKeyCallback(GLFWwindow* w, int key, int /*scancode*/, int action,
                                      int mods) {
  if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
    popRoute();
    return;
  }
  if ((action != GLFW_PRESS && action != GLFW_REPEAT) || clientID == 0) return;

  const editingModifier flags = classify(mods);
  const bool shortcut = mods == modifierKey;
  switch (key) {
    case GLFW_KEY_ENTER:
      if (shortcut) {
        model.performAction("done");
      } else {
        // The text goes first: addChar sends the new state, so the line break is on its way before
        // the newline action.
        model.addChar(U"\n");
        model.performAction("newline");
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
    // The keys above have returned, so a keyboardLayout entry set to one of them, such as
    // Backspace, never acts as a shortcut.
    default:
      break;
  }

  // The layout is configurable, so a shortcut key may equal another: the first match
  // decides, even when its condition then fails.
  if (key == keyboardLayout.SelectAll) {
    if (shortcut) model.SelectAll();
  } else if (key == keyboardLayout.Copy) {
    if (shortcut && model.isSelected()) copySelection(w);
  } else if (key == keyboardLayout.Cut) {
    if (shortcut && model.isSelected()) {
      // Copy before removing, since the removal erases the text that GetSelectedText reads.
      copySelection(w);
      model.RemoveSelectedText();
    }
  } else if (key == keyboardLayout.Paste) {
    if (shortcut) paste(w);
  }
}

void textinputPlugin::glfwCharCallback(GLFWwindow*, unsigned int codepoint) {
  if (clientID == 0) return;
  const char32_t c = codepoint;
  model.addChar(std::u32string_view(&c, 1));
}

void textinputPlugin::popRoute() {
  plugin::MethodChannel* navigation = defaultNavigationPlugin.channel.get();
  assert(navigation != nullptr &&
         "the navigation plugin is initialised before the key callback runs");
  auto [result, err] = navigation->InvokeMethod("popRoute", Value());
  if (err) plugin::LogLine("failed to pop route after escape key press: " + err.Text());
}

void textinputPlugin::copySelection(GLFWwindow* w) {
  // The temporary string lives until the call returns, and GLFW copies it before that, so nothing
  // has to be kept.
  glfwSetClipboardString(w, model.GetSelectedText().text.c_str());
}

// Replaces the selection with the clipboard's text; a failed read returns before the model is
// touched, so the selection survives.
void textinputPlugin::paste(GLFWwindow* w) {
  auto [text, err] = ReadClipboard(w);
  if (err) {
    plugin::LogLine("unable to get the clipboard content: " + err.Text());
    return;
  }
  // Another program may put anything on the clipboard: each invalid byte becomes U+FFFD.
  model.addChar(unicode::DecodeUTF8(text));
}

// The model has already converted the offsets to UTF-16 units, so they go out unchanged. The
// composing range is sent as 0 to 0, an empty one, as this class tracks no composition.
void textinputPlugin::updateEditingState(const editingState& state) {
  Record editing{{
      {"text", state.text},
      {"selectionBase", state.selectionBase},
      {"selectionExtent", state.selectionExtent},
      {"selectionAffinity", "TextAffinity.downstream"},
      {"selectionIsDirectional", false},
      {"composingBase", 0},
      {"composingExtent", 0},
  }};
  // The framework awaits no answer here; a failed send has no one to tell.
  (void)channel->InvokeMethod("TextInputClient.updateEditingState",
                              List{Value(clientID), Value(std::move(editing))});
}

void textinputPlugin::performAction(std::string_view action) {
  (void)channel->InvokeMethod("TextInputClient.performAction",
                              List{Value(clientID), Value(action)});
}

}  // namespace flutter

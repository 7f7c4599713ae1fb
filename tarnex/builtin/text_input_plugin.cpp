/*
 * Connects the framework's text input channel and GLFW's keyboard events to one TextInputModel.
 * Channel calls select the client and replace the model's state; key and character events edit the
 * model while a client is set. The model reports each edit back through the sink methods at the
 * end, which send it over the channel under the current client id. InitPlugin has to run before
 * InitPluginGLFW, and that before any edit, since sending goes through the channel it creates.
 */
#include "tarnex/builtin/text_input_plugin.hpp"

#include <GLFW/glfw3.h>

#include <cassert>
#include <string>
#include <vector>

#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/internal/unicode/utf8.hpp"
#include "tarnex/log.hpp"
#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/json_method_codec.hpp"

namespace flutter {

Error TextInputPlugin::InitPlugin(plugin::BinaryMessenger& m) {
  messenger_ = &m;
  // Control serves both the shortcuts and the word-wise moves; the key pressed with it decides
  // which meaning applies.
  modifier_key_ = GLFW_MOD_CONTROL;
  word_traveller_key_ = GLFW_MOD_CONTROL;
  word_traveller_key_shift_ = GLFW_MOD_CONTROL | GLFW_MOD_SHIFT;
  return {};
}

Error TextInputPlugin::InitPluginGLFW(GLFWwindow* w) {
  assert(messenger_ != nullptr && "InitPlugin must come first");
  window_ = w;
  channel_ = plugin::NewMethodChannel(*messenger_, "flutter/textinput",
                                      std::make_shared<plugin::JSONMethodCodec>());
  // The handlers capture this, so the plugin must stay alive at the same address for as long as
  // calls can arrive.
  channel_->HandleFuncSync("TextInput.setClient",
                           [this](const Value& args) { return HandleSetClient(args); });
  channel_->HandleFuncSync("TextInput.clearClient",
                           [this](const Value& args) { return HandleClearClient(args); });
  channel_->HandleFuncSync("TextInput.setEditingState",
                           [this](const Value& args) { return HandleSetEditingState(args); });
  // A current framework calls these; they need nothing from this window.
  for (const char* method :
       {"TextInput.show", "TextInput.hide", "TextInput.setEditableSizeAndTransform",
        "TextInput.setMarkedTextRect", "TextInput.setCaretRect", "TextInput.setStyle",
        "TextInput.requestAutofill", "TextInput.finishAutofillContext"}) {
    channel_->HandleIgnored(method);
  }
  return {};
}

Result<Value> TextInputPlugin::HandleSetClient(const Value& arguments) {
  static const char* const kFailure = "failed to decode json arguments for handleSetClient";
  // The arguments are a list whose first element is the client id. Elements are kept as raw JSON,
  // so what follows the id is never interpreted here: [3, {...}] selects client 3.
  std::vector<RawJSON> args;
  if (Error err = plugin::DecodeJSON(arguments, &args)) return {{}, Error::Wrap(kFailure, err)};
  // A null argument list decodes as no elements.
  if (args.empty()) return {{}, Error::Wrap(kFailure, Error("the client id is missing"))};
  double id = 0;
  Error err = plugin::DecodeJSON(args[0], &id);
  // DecodeJSON leaves a null alone; a null id is no id.
  if (!err && args[0].text == "null") err = Error("cannot decode JSON null into a number");
  if (err) return {{}, Error::Wrap(kFailure, Error::Wrap("the client id is not a number", err))};
  // Assigned only after every check has passed, so a rejected call leaves the previous client
  // selected.
  client_id_ = id;
  return {};
}

Result<Value> TextInputPlugin::HandleClearClient(const Value&) {
  // Only the id is reset. The model keeps its text and selection until the next setEditingState
  // replaces them, and the zero id keeps keyboard events from editing it.
  client_id_ = 0;
  return {};
}

Result<Value> TextInputPlugin::HandleSetEditingState(const Value& arguments) {
  if (client_id_ == 0) return {{}, Error("cannot set editing state when no client is selected")};
  // Decoding goes into locals so that a failure leaves the model's text and selection untouched.
  std::string text;
  int64_t base = 0;
  int64_t extent = 0;
  if (Error err = plugin::DecodeJSON(
          arguments, {{"text", &text}, {"selectionBase", &base}, {"selectionExtent", &extent}})) {
    return {{}, Error::Wrap("failed to decode json arguments for handleSetEditingState", err)};
  }
  // The framework counts offsets in UTF-16 units and may send -1 for "no selection";
  // the model converts and clamps them into the text.
  model_.SetClientState(text, base, extent);
  return {};
}

// Compares the whole modifier mask, not single bits: Control+Shift matches the first test and
// Control alone the second, while Control+Alt matches none and counts as unmodified.
EditingModifier TextInputPlugin::Classify(int mods) const {
  if (mods == word_traveller_key_shift_) return modsIsWordModifierShift;
  if (mods == word_traveller_key_) return modsIsWordModifier;
  if (mods == GLFW_MOD_SHIFT) return modsIsShift;
  return modsNone;
}

void TextInputPlugin::GlfwKeyCallback(GLFWwindow* w, int key, int /*scancode*/, int action,
                                      int mods) {
  // Tested before the client check because Escape must pop the route even when no text field is
  // active. Repeats do not match, so holding the key pops once.
  if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
    PopRoute();
    return;
  }
  // Releases would otherwise apply each edit a second time; repeats pass so that a held key keeps
  // editing.
  if ((action != GLFW_PRESS && action != GLFW_REPEAT) || client_id_ == 0) return;

  const EditingModifier flags = Classify(mods);
  // Needs the modifier key alone: Control+Shift with a shortcut key does nothing.
  const bool shortcut = mods == modifier_key_;
  switch (key) {
    case GLFW_KEY_ENTER:
      if (shortcut) {
        model_.PerformAction("done");
      } else {
        // The newline goes into the text before the action is sent, so the client has the updated
        // text when it handles "newline". Enter with the modifier key sends "done" and leaves the
        // text alone.
        model_.AddChar(U"\n");
        model_.PerformAction("newline");
      }
      return;
    case GLFW_KEY_BACKSPACE:
      model_.Backspace(flags);
      return;
    case GLFW_KEY_DELETE:
      model_.Delete(flags);
      return;
    case GLFW_KEY_RIGHT:
      model_.MoveCursorRight(flags);
      return;
    case GLFW_KEY_LEFT:
      model_.MoveCursorLeft(flags);
      return;
    case GLFW_KEY_HOME:
      model_.MoveCursorHome(flags);
      return;
    case GLFW_KEY_END:
      model_.MoveCursorEnd(flags);
      return;
    default:
      break;
  }

  // The layout is configurable, so a shortcut key may equal another: the first match
  // decides, even when its condition then fails.
  if (key == keyboard_layout_.SelectAll) {
    if (shortcut) model_.SelectAll();
  } else if (key == keyboard_layout_.Copy) {
    // Without a selection the clipboard keeps its content instead of being overwritten with empty
    // text.
    if (shortcut && model_.IsSelected()) CopySelection(w);
  } else if (key == keyboard_layout_.Cut) {
    if (shortcut && model_.IsSelected()) {
      // The copy must come first, because it reads the selection that the next call removes.
      CopySelection(w);
      model_.RemoveSelectedText();
    }
  } else if (key == keyboard_layout_.Paste) {
    if (shortcut) Paste(w);
  }
}

void TextInputPlugin::GlfwCharCallback(GLFWwindow*, unsigned int codepoint) {
  if (client_id_ == 0) return;
  const char32_t c = codepoint;
  // The view points at the local c, which is enough because AddChar copies it into the text before
  // returning.
  model_.AddChar(std::u32string_view(&c, 1));
}

void TextInputPlugin::PopRoute() {
  plugin::MethodChannel* navigation = navigation_.Channel();
  assert(navigation != nullptr &&
         "the navigation plugin is initialised before the key callback runs");
  auto [result, err] = navigation->InvokeMethod("popRoute", Value());
  // A key callback has no caller to report to, so the error ends in the log.
  if (err) plugin::LogLine("failed to pop route after escape key press: " + err.Text());
}

void TextInputPlugin::CopySelection(GLFWwindow* w) {
  if (Error err = desktop_.WriteClipboard(w, model_.GetSelectedText().text)) {
    plugin::LogLine("unable to copy to the clipboard: " + err.Text());
  }
}

void TextInputPlugin::Paste(GLFWwindow* w) {
  // The callback may run after Paste has returned, so it uses the client and selection of that
  // moment: the text replaces whatever is selected when it arrives.
  desktop_.ReadClipboard(w, [this](Result<std::string> read) {
    if (read.err) {
      plugin::LogLine("unable to get the clipboard content: " + read.err.Text());
      return;
    }
    // A read the owner answers late may find the client gone.
    if (client_id_ == 0) return;
    // Another program may put anything on the clipboard: each invalid byte becomes U+FFFD.
    model_.AddChar(unicode::DecodeUTF8(read.value));
  });
}

// Runs inside the model's edit, before the key handler goes on. The client id leads the argument
// list and tells the framework which client the state belongs to.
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
  (void)channel_->InvokeMethod("TextInputClient.updateEditingState",
                               List{Value(client_id_), Value(std::move(editing))});
}

// The model has already added the prefix, so "done" arrives here as "TextInputAction.done".
void TextInputPlugin::PerformAction(std::string_view action) {
  (void)channel_->InvokeMethod("TextInputClient.performAction",
                               List{Value(client_id_), Value(action)});
}

}  // namespace flutter

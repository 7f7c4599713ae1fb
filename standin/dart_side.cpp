/*
 * Answers the host's messages in the framework's place and keeps one text field that follows the
 * text input protocol. Delivered messages and the host's updateEditingState calls set the field,
 * while key messages go through OnHostMessage to TakeKey, which edits the copy and queues outgoing
 * messages as reactions. Stored offsets count UTF-16 units but edits work on code points, so
 * TakeKey converts on entry and again on exit. A paste finishes later, in the callback attached to
 * its clipboard request. Configure replaces the settings and clears the field, so calling it
 * midway loses focus and text.
 */
#include "standin/dart_side.hpp"

#include <rapidjson/document.h>
#include <rapidjson/encodings.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace standin::internal {
namespace {

// GLFW's key codes and modifier bits, as the raw key message carries them.
enum Key {
  kEscape = 256,
  kBackspace = 259,
  kDelete = 261,
  kRight = 262,
  kLeft = 263,
  kDown = 264,
  kUp = 265,
  kPageUp = 266,
  kPageDown = 267,
  kHome = 268,
  kEnd = 269,
  kA = 65,
  kC = 67,
  kV = 86,
  kX = 88,
  kY = 89,
  kZ = 90,
};
// Modifier bits add up, so a value of 3 is Control with Shift.
constexpr int kShift = 1;
constexpr int kControl = 2;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The text's code points; its JSON reader has already checked that it is UTF-8.
std::u32string Decode(const std::string& utf8) {
  std::u32string out;
  rapidjson::StringStream in(utf8.c_str());
  // The stream knows no length, so its position is compared with the string's size; a zero byte
  // inside the text does not end the loop.
  while (static_cast<size_t>(in.Tell()) < utf8.size()) {
    unsigned c = 0;
    // A sequence that cannot be decoded becomes the replacement character instead of stopping the
    // conversion.
    if (!rapidjson::UTF8<>::Decode(in, &c)) c = 0xFFFD;
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string Encode(const std::u32string& text) {
  rapidjson::StringBuffer out;
  for (char32_t c : text) rapidjson::UTF8<>::Encode(out, static_cast<unsigned>(c));
  return std::string(out.GetString(), out.GetSize());
}

// UTF-16 offset <-> code point index.
int64_t Utf16Of(const std::u32string& t, int64_t index) {
  // Code points from 0x10000 up take a surrogate pair, hence two units. In a text of "a", an emoji
  // and "b", index 2 gives 1 + 2 = 3, and IndexOf takes 3 back to 2. An index past the end gives
  // the whole length.
  int64_t units = 0;
  for (int64_t i = 0; i < index && i < static_cast<int64_t>(t.size()); ++i) {
    units += t[static_cast<size_t>(i)] >= 0x10000 ? 2 : 1;
  }
  return units;
}

int64_t IndexOf(const std::u32string& t, int64_t units) {
  int64_t i = 0;
  // Stops at the text's end, so an offset that is too large gives the size, and a negative one
  // gives 0 without entering the loop.
  for (int64_t u = 0; i < static_cast<int64_t>(t.size()) && u < units; ++i) {
    u += t[static_cast<size_t>(i)] >= 0x10000 ? 2 : 1;
  }
  return i;
}

bool Space(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Skips spaces first and then the word before them. In "foo bar" followed by two spaces, position
// 9 goes back to 7 and then to 4, the start of "bar". At 0 it stays put.
int64_t WordStartBefore(const std::u32string& t, int64_t p) {
  while (p > 0 && Space(t[static_cast<size_t>(p - 1)])) --p;
  while (p > 0 && !Space(t[static_cast<size_t>(p - 1)])) --p;
  return p;
}

// The mirror of WordStartBefore: from position 3 in "foo bar" it passes the space and returns 7.
// Control+Delete therefore removes the gap together with the next word.
int64_t WordEndAfter(const std::u32string& t, int64_t p) {
  const auto n = static_cast<int64_t>(t.size());
  while (p < n && Space(t[static_cast<size_t>(p)])) ++p;
  while (p < n && !Space(t[static_cast<size_t>(p)])) ++p;
  return p;
}

std::string Json(const rapidjson::Value& v) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  v.Accept(w);
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string Quoted(const std::string& text) {
  // The value refers to the caller's bytes without copying them, which is enough because it is
  // written out before this function returns. The writer adds the quotes and escapes, so any field
  // text can be put into a hand-built message.
  rapidjson::Value v(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return Json(v);
}

// The field's editing state from a JSON object of the text input protocol.
void ReadState(const rapidjson::Value& state, FieldState& field) {
  // Members that are missing or of the wrong type leave the field's current value in place, so a
  // partial state changes only what it names.
  if (!state.IsObject()) return;
  if (state.HasMember("text") && state["text"].IsString()) field.text = state["text"].GetString();
  if (state.HasMember("selectionBase") && state["selectionBase"].IsInt64()) {
    field.base = state["selectionBase"].GetInt64();
  }
  if (state.HasMember("selectionExtent") && state["selectionExtent"].IsInt64()) {
    field.extent = state["selectionExtent"].GetInt64();
  }
}

// The text (UTF-8) of a Clipboard.getData success envelope: [{"text": "..."}].
std::optional<std::string> ClipboardText(const std::vector<uint8_t>& envelope) {
  rapidjson::Document d;
  d.Parse(reinterpret_cast<const char*>(envelope.data()), envelope.size());
  // A success envelope has exactly one element. An error envelope has more, and an empty clipboard
  // may answer null; both give nullopt and the paste is dropped.
  if (d.HasParseError() || !d.IsArray() || d.Size() != 1 || !d[0].IsObject()) return std::nullopt;
  const rapidjson::Value& v = d[0];
  if (!v.HasMember("text") || !v["text"].IsString()) return std::nullopt;
  return std::string(v["text"].GetString(), v["text"].GetStringLength());
}

}  // namespace

void DartSide::Configure(DartSideSettings settings) {
  settings_ = std::move(settings);
  // The field starts unfocused and empty, so keys other than Escape are declined until a setClient
  // is delivered.
  field_ = {};
}

void DartSide::OnDelivered(const std::string& channel, const std::vector<uint8_t>& data) {
  if (channel != "flutter/textinput") return;
  rapidjson::Document d;
  d.Parse(reinterpret_cast<const char*>(data.data()), data.size());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("method") || !d["method"].IsString()) {
    return;
  }
  const std::string method = d["method"].GetString();
  const rapidjson::Value* args = d.HasMember("args") ? &d["args"] : nullptr;
  if (method == "TextInput.setClient" && args != nullptr && args->IsArray() && !args->Empty() &&
      (*args)[0].IsNumber()) {
    // A new client starts with an empty text and the caret at 0; the state that belongs to it
    // arrives in a later setEditingState.
    field_ = {true, (*args)[0].GetDouble(), "", 0, 0};
  } else if (method == "TextInput.clearClient") {
    // Only the focus goes. Text and offsets remain, but TakeKey and a pending paste both check the
    // focus before using them.
    field_.focused = false;
  } else if (method == "TextInput.setEditingState" && args != nullptr) {
    ReadState(*args, field_);
  }
}

std::optional<DartSide::Reply> DartSide::OnHostMessage(const std::string& channel,
                                                       const std::vector<uint8_t>& data,
                                                       std::vector<DartReaction>& reactions) {
  rapidjson::Document d;
  d.Parse(reinterpret_cast<const char*>(data.data()), data.size());
  const bool object = !d.HasParseError() && d.IsObject();
  // The host's own edits are adopted here so that the next key works on the same text. The message
  // then goes on to the ordinary reply lookup below.
  if (channel == "flutter/textinput" && object && d.HasMember("method") &&
      d["method"].IsString() && std::string(d["method"].GetString()) ==
                                    "TextInputClient.updateEditingState" &&
      d.HasMember("args") && d["args"].IsArray() && d["args"].Size() == 2) {
    ReadState(d["args"][1], field_);
  }
  if (channel != "flutter/keyevent") {
    const auto it = settings_.replies.find(channel);
    // A channel without a configured reply still gets an answer, an empty one, so the host's
    // response handle is not left waiting.
    return Reply{it != settings_.replies.end() ? it->second : std::vector<uint8_t>{}, 0};
  }
  switch (settings_.keys) {
    case KeyReplies::kLegacy:
      return Reply{};
    case KeyReplies::kNever:
      return std::nullopt;
    case KeyReplies::kToday:
    case KeyReplies::kLate:
      break;
  }
  // Today's and late mode share all that follows and differ only in this delay.
  const uint32_t delay = settings_.keys == KeyReplies::kLate ? settings_.key_delay_ms : 0;
  bool handled = false;
  // Key releases and malformed messages skip the editing and are answered as not handled.
  if (object && d.HasMember("type") && d["type"].IsString() && d.HasMember("keyCode") &&
      d["keyCode"].IsInt() && d.HasMember("modifiers") && d["modifiers"].IsInt() &&
      std::string(d["type"].GetString()) == "keydown") {
    const size_t first = reactions.size();
    handled = TakeKey(d["keyCode"].GetInt(), d["modifiers"].GetInt(), reactions);
    // The caller's list may already hold entries, so only those TakeKey appended are delayed. They
    // get the reply's delay, which keeps an edit from being sent long before the late answer to
    // its key.
    for (size_t i = first; i < reactions.size(); ++i) reactions[i].delay_ms = delay;
  }
  return Reply{Bytes(handled ? R"({"handled":true})" : R"({"handled":false})"), delay};
}

DartReaction DartSide::EditingState() const {
  const std::string state = R"({"method":"TextInput.setEditingState","args":{"text":)" +
                            Quoted(field_.text) + R"(,"selectionBase":)" +
                            std::to_string(field_.base) + R"(,"selectionExtent":)" +
                            std::to_string(field_.extent) +
                            R"(,"selectionAffinity":"TextAffinity.downstream",)"
                            R"("selectionIsDirectional":false,"composingBase":-1,)"
                            R"("composingExtent":-1}})";
  // The leading object is built as text with the field's string escaped by Quoted. No composing
  // range is claimed, hence the -1 for both of its ends.
  return {"flutter/textinput", Bytes(state), 0, nullptr};
}

bool DartSide::TakeKey(int key, int mods, std::vector<DartReaction>& reactions) {
  // Tested before the focus, because a menu or route can take Escape when no field is active.
  if (key == kEscape) return settings_.escape_handled;
  if (!field_.focused) return false;
  const bool shift = (mods & kShift) != 0;
  const bool control = (mods & kControl) != 0;
  std::u32string text = Decode(field_.text);
  const auto length = static_cast<int64_t>(text.size());
  // Base and extent keep their direction for Shift movement, while start and end below are the
  // same range in order. With base 5 and extent 2 the range is 2 to 5, and Shift+Left moves the
  // extent to 1.
  int64_t base = std::clamp<int64_t>(IndexOf(text, field_.base), 0, length);
  int64_t extent = std::clamp<int64_t>(IndexOf(text, field_.extent), 0, length);
  const int64_t start = std::min(base, extent);
  const int64_t end = std::max(base, extent);
  // Both ends collapse to the start of the removed range, so the selection is valid for the
  // shorter text.
  const auto erase = [&](int64_t from, int64_t to) {
    text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    base = extent = from;
  };
  // Home and End: with Shift the extent goes, else the caret.
  const auto move = [&](int64_t to) {
    extent = to;
    if (!shift) base = to;
  };
  switch (key) {
    case kBackspace:
      if (start != end) {
        erase(start, end);
      } else if (start > 0) {
        // Reached only without a selection; a selection is removed as it is, even with Control
        // held. At position 0 nothing is removed, yet the key still counts as handled.
        erase(control ? WordStartBefore(text, start) : start - 1, start);
      }
      break;
    case kDelete:
      if (start != end) {
        erase(start, end);
      } else if (start < length) {
        erase(start, control ? WordEndAfter(text, start) : start + 1);
      }
      break;
    case kLeft:
      if (shift) {
        // With Shift the base stays as the anchor and only the extent moves, stopping at 0.
        extent = control ? WordStartBefore(text, extent) : std::max<int64_t>(extent - 1, 0);
      } else {
        // Without Shift, a selection first collapses to its left edge and the caret goes no
        // further: a selection from 2 to 5 leaves it at 2. Only from a bare caret does it step one
        // back.
        base = extent = control       ? WordStartBefore(text, start)
                        : start != end ? start
                                       : std::max<int64_t>(start - 1, 0);
      }
      break;
    case kRight:
      if (shift) {
        extent = control ? WordEndAfter(text, extent) : std::min(extent + 1, length);
      } else {
        base = extent = control ? WordEndAfter(text, end) : start != end ? end : std::min(end + 1, length);
      }
      break;
    case kHome:
    case kUp:
    case kPageUp:
      move(0);
      break;
    case kEnd:
    case kDown:
    case kPageDown:
      move(length);
      break;
    // An ordinary character key is declined here, so the host goes on to insert its text itself
    // and reports that with updateEditingState.
    default:
      // The shortcuts: Control with a letter; with Shift only Control+Shift+Z (redo).
      if (!control || (shift && key != kZ)) return false;
      switch (key) {
        case kA:
          base = 0;
          extent = length;
          break;
        case kC:
        case kX:
          if (start != end) {
            const std::string selected = Encode(text.substr(static_cast<size_t>(start),
                                                            static_cast<size_t>(end - start)));
            // The clipboard message is queued before the cut and before the editing state, so the
            // selected text is taken while it still exists.
            reactions.push_back({"flutter/platform",
                                 Bytes(R"({"method":"Clipboard.setData","args":{"text":)" +
                                       Quoted(selected) + "}}"),
                                 0, nullptr});
            if (key == kX) erase(start, end);
          }
          break;
        case kV:
          // The field inserts the text once the host has read the clipboard.
          reactions.push_back(
              {"flutter/platform",
               Bytes(R"({"method":"Clipboard.getData","args":"text/plain"})"), 0,
               [this](const std::vector<uint8_t>& response, std::vector<DartReaction>& more) {
                 // The answer comes later, when the field may have changed or lost focus, so
                 // everything is computed anew from the field and nothing from the key press is
                 // captured. The callback holds this object's pointer, so the object must outlive
                 // the pending request.
                 const std::optional<std::string> pasted = ClipboardText(response);
                 if (!pasted || !field_.focused) return;
                 std::u32string t = Decode(field_.text);
                 const int64_t n = static_cast<int64_t>(t.size());
                 const int64_t b = std::clamp<int64_t>(IndexOf(t, field_.base), 0, n);
                 const int64_t e = std::clamp<int64_t>(IndexOf(t, field_.extent), 0, n);
                 const std::u32string in = Decode(*pasted);
                 t.replace(static_cast<size_t>(std::min(b, e)), static_cast<size_t>(std::abs(e - b)),
                           in);
                 // The caret goes after the inserted text. Pasting "xy" over 1 to 3 of "abcd"
                 // gives "axyd" with the caret at 3.
                 const int64_t caret = std::min(b, e) + static_cast<int64_t>(in.size());
                 field_.text = Encode(t);
                 field_.base = field_.extent = Utf16Of(t, caret);
                 more.push_back(EditingState());
               }});
          // Returns without an editing state, since nothing has changed yet; the callback sends
          // one after the paste.
          return true;
        case kY:
        case kZ:
          return true;  // the field's undo history: nothing to undo here
        default:
          return false;
      }
  }
  // Reached by each key that was taken except paste and undo. The text is stored before its
  // offsets are turned back into UTF-16 units, and the state is sent even if the key changed
  // nothing.
  field_.text = Encode(text);
  field_.base = Utf16Of(text, base);
  field_.extent = Utf16Of(text, extent);
  reactions.push_back(EditingState());
  return true;
}

}  // namespace standin::internal

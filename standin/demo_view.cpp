/*
 * Turns what the host sends into a picture of coloured rectangles: a text field, its selection,
 * the pointer, the last key and the cursor asked for. The Observe methods parse messages and
 * pointer events into one shared DrawnView under a mutex, then ask for a redraw if something
 * changed. Snapshot copies that state out, and LayoutView works on such a copy alone, so laying
 * out needs no lock. Attach has to come first, because observations are dropped while no redraw
 * callback is set.
 */
#include "standin/demo_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "standin/font.hpp"
#include "tarnex/internal/rapidjson/rapidjson.hpp"

namespace standin::internal {

namespace {

constexpr Color kHeader = {0.13f, 0.59f, 0.95f};
constexpr Color kLight = {1.0f, 1.0f, 1.0f};
constexpr Color kField = {0.98f, 0.98f, 0.96f};
constexpr Color kInk = {0.1f, 0.1f, 0.12f};
constexpr Color kFaint = {0.6f, 0.6f, 0.6f};
constexpr Color kSelection = {0.62f, 0.8f, 1.0f};
constexpr Color kCaret = {0.85f, 0.1f, 0.1f};
constexpr Color kPointerUp = {1.0f, 0.6f, 0.0f};
constexpr Color kPointerDown = {0.9f, 0.1f, 0.1f};

// The GLFW key codes the demo names; printable keys show as their character.
std::string KeyName(int64_t key) {
  struct Named {
    int64_t key;
    const char* name;
  };
  static const Named kNames[] = {
      {256, "Escape"},   {257, "Enter"},   {258, "Tab"},        {259, "Backspace"},
      {261, "Delete"},   {262, "Right"},   {263, "Left"},       {264, "Down"},
      {265, "Up"},       {268, "Home"},    {269, "End"},        {340, "LeftShift"},
      {341, "LeftCtrl"}, {342, "LeftAlt"}, {344, "RightShift"}, {345, "RightCtrl"},
      {346, "RightAlt"},
  };
  if (key == 32) return "Space";
  // Codes from 33 to 126 are their own ASCII character, so 86 gives "V". Space is handled before,
  // as it would show as a blank.
  if (key > 32 && key < 127) return std::string(1, static_cast<char>(key));
  for (const Named& n : kNames) {
    if (n.key == key) return n.name;
  }
  // Unnamed codes share this word; DescribeKey adds the number, so they can still be told apart.
  return "key";
}

// "keydown V (86) +ctrl": the raw key event as the host sent it, short.
std::string DescribeKey(const rapidjson::Value& e) {
  if (!e.IsObject() || !e.HasMember("type") || !e["type"].IsString() || !e.HasMember("keyCode") ||
      !e["keyCode"].IsInt64()) {
    return "unreadable key event";
  }
  const int64_t key = e["keyCode"].GetInt64();
  std::string out =
      std::string(e["type"].GetString()) + " " + KeyName(key) + " (" + std::to_string(key) + ")";
  const int64_t mods =
      e.HasMember("modifiers") && e["modifiers"].IsInt64() ? e["modifiers"].GetInt64() : 0;
  static const std::pair<int64_t, const char*> kMods[] = {
      {1, " +shift"}, {2, " +ctrl"}, {4, " +alt"}, {8, " +super"}};
  // Bits are tested one by one in table order, so modifiers of 3 give " +shift +ctrl". Bits
  // outside the table are left out.
  for (const auto& [bit, name] : kMods) {
    if ((mods & bit) != 0) out += name;
  }
  return out;
}

// Applies a message the host sent; returns whether what is shown changed.
bool TakeMessage(const MessageCall& m, DrawnView& shown) {
  // Other channels are refused before parsing, since their bytes need not be JSON.
  if (m.channel != "flutter/textinput" && m.channel != "flutter/keyevent") return false;
  rapidjson::Document d;
  d.Parse(reinterpret_cast<const char*>(m.data.data()), m.data.size());
  if (d.HasParseError() || !d.IsObject()) return false;
  if (m.channel == "flutter/keyevent") {
    // An object that is no proper key event still counts as a change, because DescribeKey then
    // gives a text saying so.
    shown.key = DescribeKey(d);
    return true;
  }
  // {"method":"TextInputClient.updateEditingState","args":[client,{"text":...,...}]}
  if (!d.HasMember("method") || !d["method"].IsString() ||
      std::string(d["method"].GetString()) != "TextInputClient.updateEditingState" ||
      !d.HasMember("args") || !d["args"].IsArray() || d["args"].Size() < 2 ||
      !d["args"][1].IsObject()) {
    return false;
  }
  const rapidjson::Value& state = d["args"][1];
  auto integer = [&](const char* name) {
    // A missing or non-integer offset becomes -1, which LayoutView shows as no selection.
    return state.HasMember(name) && state[name].IsInt64() ? state[name].GetInt64() : -1;
  };
  if (state.HasMember("text") && state["text"].IsString()) {
    // Assigned with its length, so a zero character inside the text does not cut it short.
    shown.text.assign(state["text"].GetString(), state["text"].GetStringLength());
  }
  shown.selection_base = integer("selectionBase");
  shown.selection_extent = integer("selectionExtent");
  return true;
}

// The mouse buttons held, by name ("left right"), or whether the one button of a host
// that sends none is down.
std::string ButtonNames(const DrawnView& view) {
  static const char* const kNames[] = {"left", "right", "middle", "back", "forward"};
  std::string out;
  for (int bit = 0; bit < 5; ++bit) {
    // Bit 0 is the left button, so a value of 5 gives "buttons: left middle". Higher bits are
    // ignored.
    if ((view.pointer_buttons & (int64_t{1} << bit)) == 0) continue;
    out += out.empty() ? "buttons: " : " ";
    out += kNames[bit];
  }
  if (!out.empty()) return out;
  // With no named button bit set, the answer comes from pointer_down, which TakePointer derives
  // from the phases.
  return view.pointer_down ? "button down" : "button up";
}

bool TakePointer(const PointerCall& p, DrawnView& shown) {
  for (const PointerRecord& e : p.events) {
    // Events are applied in order, so what is shown is the state after the last one; a press and
    // release in the same batch leaves the button up.
    shown.pointer_x = e.x;
    shown.pointer_y = e.y;
    shown.pointer_inside = e.phase != 5;                           // remove
    // The other phases leave pointer_down as it was, since adding or removing a pointer does not
    // say whether a button is held.
    if (e.phase == 2 || e.phase == 3) shown.pointer_down = true;   // down, move
    if (e.phase == 1 || e.phase == 6) shown.pointer_down = false;  // up, hover
    shown.pointer_buttons = e.buttons;
  }
  return !p.events.empty();
}

// The "kind" of an activateSystemCursor call in the standard method codec, as the
// framework writes it ({"device": int, "kind": string}); "" for anything else.
std::string CursorKindOf(const std::vector<uint8_t>& b) {
  // The reading position shared by the two lambdas below. They move it forward as they read, so
  // the calls must follow the order of the encoded values.
  size_t at = 0;
  const auto size = [&](size_t& n) {
    if (at >= b.size()) return false;
    const uint8_t first = b[at++];
    // The codec's size: a first byte below 254 is the size itself, 254 announces two more bytes
    // and 255 four.
    const size_t bytes = first < 254 ? 0 : first == 254 ? 2 : 4;
    // Subtracting from the total avoids the overflow that adding an untrusted length to the
    // position could cause.
    if (b.size() - at < bytes) return false;
    n = bytes == 0 ? first : 0;
    // Low byte first: 254, 0x2C, 0x01 gives 0x2C + 0x100 = 300.
    for (size_t i = 0; i < bytes; ++i) n |= size_t{b[at++]} << (8 * i);
    return true;
  };
  const auto string = [&](std::string& out) {
    size_t n = 0;
    // Type byte 7 marks a string. The length is checked against the bytes left before the copy, so
    // a cut-off message fails instead of reading past the end.
    if (at >= b.size() || b[at++] != 7 || !size(n) || b.size() - at < n) return false;
    out.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return true;
  };
  std::string method;
  size_t pairs = 0;
  // Type byte 13 marks a map, followed by its number of pairs. A call to any other method ends
  // here.
  if (!string(method) || method != "activateSystemCursor" || at >= b.size() || b[at++] != 13 ||
      !size(pairs)) {
    return "";
  }
  for (size_t i = 0; i < pairs; ++i) {
    std::string key;
    if (!string(key)) return "";
    // The variable is used again for the value, so on success it holds the kind, for example
    // "click". Pairs after it are not read.
    if (key == "kind") return string(key) ? key : "";
    // The device: an int32 or an int64.
    if (at >= b.size() || (b[at] != 3 && b[at] != 4)) return "";
    // One type byte plus four value bytes for an int32, or eight for an int64. If this skips past
    // the end, the next string read sees it and gives up.
    at += b[at] == 3 ? 5 : 9;
  }
  return "";
}

// A code point of the text and where it starts in UTF-16 units.
struct Char {
  char32_t c;
  int64_t utf16;
};

// Decodes UTF-8; a byte that starts no valid sequence becomes U+FFFD.
std::vector<Char> Decode(const std::string& text) {
  std::vector<Char> out;
  int64_t utf16 = 0;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot lead, such as
    // a continuation byte.
    const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    // The length is checked first, so a sequence cut off at the text's end is not read beyond it.
    bool ok = n > 0 && i + static_cast<size_t>(n) <= text.size();
    for (int k = 1; ok && k < n; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      ok = (next >> 6) == 2;
      // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 130 and then 0x20AC,
      // the euro sign.
      c = (c << 6) | (next & 0x3F);
    }
    if (!ok) {
      // Takes one UTF-16 unit and skips one byte only, so decoding picks up again at the next
      // valid lead byte.
      out.push_back({0xFFFD, utf16++});
      ++i;
      continue;
    }
    out.push_back({c, utf16});
    // The count runs along with the characters because the protocol's selection offsets are in
    // UTF-16 units; a character from 0x10000 up moves it by two.
    utf16 += c >= 0x10000 ? 2 : 1;
    i += static_cast<size_t>(n);
  }
  return out;
}

// Draws text into |out| with the pixel scale |s|; each run of lit pixels in a glyph row
// is one rectangle.
class Writer {
 public:
  Writer(std::vector<ViewRect>& out, int32_t s) : out_(out), s_(s) {}

  int32_t Advance() const { return (kGlyphWidth + 1) * s_; }
  int32_t LineHeight() const { return (kGlyphHeight + 3) * s_; }

  void Glyph(char32_t c, int32_t x, int32_t y, Color color) {
    // The type needs its full name here, since inside the class the plain name means this method.
    const standin::internal::Glyph& g = GlyphOf(c);
    y += GlyphDrop(c) * s_;
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int col = 0; col < kGlyphWidth;) {
        // Bit 4 is the leftmost column. A row of 01110 starts a run at column 1 and gives one
        // rectangle three font pixels wide instead of three rectangles.
        const auto lit = [&](int k) { return ((g[static_cast<size_t>(row)] >> (4 - k)) & 1) != 0; };
        if (!lit(col)) {
          ++col;
          continue;
        }
        const int start = col;
        while (col < kGlyphWidth && lit(col)) ++col;
        out_.push_back({x + start * s_, y + row * s_, (col - start) * s_, s_, color});
      }
    }
  }

  void Text(const std::string& text, int32_t x, int32_t y, Color color) {
    for (const Char& ch : Decode(text)) {
      Glyph(ch.c, x, y, color);
      x += Advance();
    }
  }

 private:
  // A reference, so the caller's list must outlive the writer. LayoutView also adds rectangles to
  // that list directly, and the two mix in call order.
  std::vector<ViewRect>& out_;
  int32_t s_;
};

std::string Number(double v) {
  char buffer[32];
  // Rounds to a whole number; snprintf cuts a value too long for the buffer instead of writing
  // past it.
  std::snprintf(buffer, sizeof buffer, "%.0f", v);
  return buffer;
}

}  // namespace

std::vector<ViewRect> LayoutView(const DrawnView& view, int32_t width, int32_t height) {
  std::vector<ViewRect> out;
  // A window without area gives an empty list and spares the layout below from negative widths.
  if (width <= 0 || height <= 0) return out;
  // Integer division: a width of 320 gives 0, raised to 1, 800 gives 2, and from 1600 on it stays
  // 4. Other sizes here are multiples of it, so the whole view scales together.
  const int32_t s = std::clamp(width / 400, 1, 4);  // pixels per font pixel
  Writer w(out, s);
  const int32_t margin = 4 * s;

  out.push_back({0, 0, width, w.LineHeight() + 2 * s, kHeader});
  w.Text("tarnex stand-in engine: live demo", margin, 2 * s, kLight);

  int32_t y = w.LineHeight() + 6 * s;
  w.Text("Type, select, copy and paste in the field below:", margin, y, kLight);
  y += w.LineHeight();

  // The text field: the text wrapped at the field's width, a line break starting a new
  // line; slot i is where code point i is drawn, slot n just after the last one.
  const std::vector<Char> chars = Decode(view.text);
  const int32_t pad = 3 * s;
  const int32_t field_w = width - 2 * margin;
  // At least one column, so even a very narrow window gives every character a slot of its own.
  const int32_t columns = std::max(1, (field_w - 2 * pad) / w.Advance());
  struct Slot {
    int32_t column, line;
  };
  std::vector<Slot> slots;
  Slot at{0, 0};
  for (const Char& ch : chars) {
    if (at.column == columns) at = {0, at.line + 1};
    slots.push_back(at);
    // A line break has a slot at the end of its line, so the caret can stand before it. "ab" and a
    // break use columns 0 to 2, and what follows starts at column 0 of the next line.
    at = ch.c == U'\n' ? Slot{0, at.line + 1} : Slot{at.column + 1, at.line};
  }
  if (at.column == columns) at = {0, at.line + 1};
  // One slot more than there are characters, so a caret at the end, or in an empty text, has a
  // place and slot_x can be called with that index.
  slots.push_back(at);
  const int32_t lines = at.line + 1;
  out.push_back({margin, y, field_w, lines * w.LineHeight() + 2 * pad, kField});
  const int32_t text_x = margin + pad;
  const int32_t text_y = y + pad;
  auto slot_x = [&](size_t i) { return text_x + slots[i].column * w.Advance(); };
  auto slot_y = [&](size_t i) { return text_y + slots[i].line * w.LineHeight(); };

  // UTF-16 offsets to slots; an offset inside a surrogate pair counts as its start.
  auto slot_of = [&](int64_t offset) {
    size_t i = 0;
    while (i < chars.size() && chars[i].utf16 < offset) ++i;
    return i;
  };
  // A missing offset of -1 is raised to 0 only to keep the index valid; whether a caret is drawn
  // is decided from the original value further down.
  const size_t base = slot_of(std::max<int64_t>(view.selection_base, 0));
  const size_t extent = slot_of(std::max<int64_t>(view.selection_extent, 0));
  // Covers the cells from the lower end up to but not including the higher, so either direction
  // looks the same and a bare caret highlights nothing. These come before the glyphs, so text
  // painted in list order lies on top.
  for (size_t i = std::min(base, extent); i < std::max(base, extent); ++i) {
    out.push_back({slot_x(i), slot_y(i) - s, w.Advance(), w.LineHeight() - s, kSelection});
  }
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i].c != U'\n') w.Glyph(chars[i].c, slot_x(i), slot_y(i), kInk);
  }
  // Moved one cell to the right, leaving the first cell free for the caret.
  if (chars.empty()) w.Text("(empty)", text_x + w.Advance(), text_y, kFaint);
  if (view.selection_extent >= 0) {
    // The caret stands at the extent, the end that moves, and not at the base.
    out.push_back({slot_x(extent) - s, slot_y(extent) - s, s, w.LineHeight() - s, kCaret});
  }
  y += lines * w.LineHeight() + 2 * pad + 4 * s;

  std::string selection = "selection: none";
  if (view.selection_extent >= 0) {
    selection = view.selection_base == view.selection_extent
                    ? "caret at " + std::to_string(view.selection_extent)
                    : "selection " + std::to_string(view.selection_base) + " to " +
                          std::to_string(view.selection_extent) + ", caret at " +
                          std::to_string(view.selection_extent);
  }
  w.Text(selection, margin, y, kLight);
  y += w.LineHeight();
  w.Text(view.pointer_inside ? "pointer: " + Number(view.pointer_x) + ", " +
                                   Number(view.pointer_y) + "  " + ButtonNames(view)
                             : "pointer: outside",
         margin, y, kLight);
  y += w.LineHeight();
  w.Text("key: " + (view.key.empty() ? std::string("none yet") : view.key), margin, y, kLight);
  y += w.LineHeight();
  w.Text("cursor: " + (view.cursor.empty() ? std::string("none asked for") : view.cursor), margin,
         y, kLight);

  if (view.pointer_inside) {
    // A cross on the pointer, filled while the button is down.
    const auto px = static_cast<int32_t>(std::lround(view.pointer_x));
    const auto py = static_cast<int32_t>(std::lround(view.pointer_y));
    const Color c = view.pointer_down ? kPointerDown : kPointerUp;
    // Two thin bars centred on the pointer. At scale 2 this one is 24 wide and 2 high, starting 12
    // to the left and 1 above; at scale 1 the half-thickness rounds to 0.
    out.push_back({px - 6 * s, py - s / 2, 12 * s, std::max(1, s), c});
    out.push_back({px - s / 2, py - 6 * s, std::max(1, s), 12 * s, c});
    if (view.pointer_down) out.push_back({px - 2 * s, py - 2 * s, 4 * s, 4 * s, c});
  }
  return out;
}

void DemoView::Observe(const HostCall::Call& call) {
  std::lock_guard lock(mutex_);
  // Without a callback nobody is drawing, so the event is neither parsed nor remembered.
  if (!redraw_) return;
  bool changed = false;
  if (const auto* m = std::get_if<MessageCall>(&call)) changed = TakeMessage(*m, shown_);
  // The call holds one alternative at a time, so this cannot overwrite the result of the line
  // before.
  if (const auto* p = std::get_if<PointerCall>(&call)) changed = TakePointer(*p, shown_);
  // The callback runs with the mutex held, here and in the other observers, so it should only ask
  // for a frame and not call back into this object.
  if (changed) redraw_();
}

void DemoView::ObserveField(const std::string& text, int64_t base, int64_t extent) {
  std::lock_guard lock(mutex_);
  if (!redraw_) return;
  // Takes the field's state as values, without parsing, and redraws even if they are the same as
  // before.
  shown_.text = text;
  shown_.selection_base = base;
  shown_.selection_extent = extent;
  redraw_();
}

void DemoView::ObserveDelivered(const std::string& channel, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  if (!redraw_ || channel != "flutter/mousecursor") return;
  std::string kind = CursorKindOf(bytes);
  // Calls that cannot be read, or that name no kind, leave the last cursor on show.
  if (kind.empty()) return;
  shown_.cursor = std::move(kind);
  redraw_();
}

void DemoView::Attach(std::function<void()> redraw) {
  std::lock_guard lock(mutex_);
  // Each attachment starts from an empty view, so nothing from an earlier run is drawn.
  shown_ = DrawnView{};
  redraw_ = std::move(redraw);
}

void DemoView::Detach() {
  std::lock_guard lock(mutex_);
  // Because the callback runs under the same mutex, no redraw is under way once this returns and
  // none starts later. What it refers to may then go away.
  redraw_ = nullptr;
}

DrawnView DemoView::Snapshot() const {
  std::lock_guard lock(mutex_);
  // Returned by value, so the drawing side keeps a consistent state while new events come in.
  return shown_;
}

DemoView& TheDemoView() {
  // Never destroyed: the render thread may outlive static destruction.
  static DemoView* view = new DemoView;
  return *view;
}

}  // namespace standin::internal

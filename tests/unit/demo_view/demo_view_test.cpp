/*
 * Feeds recorded host calls to a DemoView and checks the state it would draw, then checks how
 * LayoutView turns such a state into rectangles and that the font's glyphs can be told apart.
 * Small builders make the calls and the expected DrawnView values; fields they don't set keep
 * their defaults, so comparing whole views also catches changes that should not have happened. A
 * view takes in calls only between Attach and Detach, and the callback given to Attach counts the
 * redraws asked for. The layout tests need no DemoView, as they pass a DrawnView and a surface
 * size straight to LayoutView.
 */
#include "standin/demo_view.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "standin/font.hpp"

namespace standin::internal {
namespace {

// The size is kept apart from the bytes, as in the engine's own message record, so both have to be
// filled in.
MessageCall Message(const std::string& channel, const std::string& text) {
  MessageCall m;
  m.struct_size = 40;
  m.channel = channel;
  m.data.assign(text.begin(), text.end());
  m.size = text.size();
  return m;
}

// The text goes into the JSON unescaped, so it must hold no quotes or backslashes. The state is
// the second argument, after the client number 1.
MessageCall EditingState(const std::string& text, int base, int extent) {
  return Message("flutter/textinput",
                 R"({"method":"TextInputClient.updateEditingState","args":[1,{"text":")" + text +
                     R"(","selectionBase":)" + std::to_string(base) + R"(,"selectionExtent":)" +
                     std::to_string(extent) + "}]}");
}

// A batch of one event: the count in the call and the length of the list must agree.
PointerCall Pointer(int32_t phase, double x, double y) {
  PointerRecord r;
  r.struct_size = 64;
  r.phase = phase;
  r.x = x;
  r.y = y;
  return PointerCall{1, {r}};
}

DrawnView Editing(std::string text, int64_t base, int64_t extent) {
  DrawnView v;
  v.text = std::move(text);
  v.selection_base = base;
  v.selection_extent = extent;
  return v;
}

DrawnView KeyShown(std::string key) {
  DrawnView v;
  v.key = std::move(key);
  return v;
}

DrawnView PointerShown(bool inside, double x, double y, bool down) {
  DrawnView v;
  v.pointer_inside = inside;
  v.pointer_x = x;
  v.pointer_y = y;
  v.pointer_down = down;
  return v;
}

TEST(DemoView, ShowsTheLatestOfWhatTheHostSent) {
  // The engine's pointer phase numbers, as they arrive in PointerRecord::phase.
  constexpr int32_t kAdd = 4, kDown = 2, kMove = 3, kUp = 1, kRemove = 5;
  struct Case {
    const char* name;
    std::vector<HostCall::Call> calls;
    DrawnView want;
    // Exact count of callback calls: one for each call that changes the view, none for those it
    // ignores.
    int redraws;
  };
  // Modifiers are bits, 1 for shift and 2 for ctrl, so 2 reads "+ctrl" and 3 = 1 | 2 reads "+shift
  // +ctrl". Key codes are GLFW's: 86 is the letter V, and 263, which has no character, is shown by
  // its name Left. The pointer cases end with the position of the last event, even when that event
  // is the removal.
  const Case cases[] = {
      {"editing state", {EditingState("hello", 1, 4)}, Editing("hello", 1, 4), 1},
      {"a later state replaces it",
       {EditingState("a", 0, 1), EditingState("ab", 2, 2)},
       Editing("ab", 2, 2),
       2},
      {"other text input methods and channels change nothing",
       {Message("flutter/textinput",
                R"({"method":"TextInputClient.performAction","args":[1,"x"]})"),
        Message("flutter/platform", R"({"method":"SystemNavigator.pop"})"),
        Message("flutter/textinput", "not json")},
       {},
       0},
      {"key event",
       {Message("flutter/keyevent",
                R"({"toolkit":"glfw","keyCode":86,"type":"keydown","scanCode":55,"modifiers":2})")},
       KeyShown("keydown V (86) +ctrl"),
       1},
      {"named key with two modifiers",
       {Message("flutter/keyevent", R"({"keyCode":263,"type":"keyup","modifiers":3})")},
       KeyShown("keyup Left (263) +shift +ctrl"),
       1},
      {"pointer pressed and dragged",
       {Pointer(kAdd, 1, 2), Pointer(kDown, 3, 4), Pointer(kMove, 5.5, 6)},
       PointerShown(true, 5.5, 6, true),
       3},
      {"pointer released and gone",
       {Pointer(kDown, 3, 4), Pointer(kUp, 3, 4), Pointer(kRemove, 7, 8)},
       PointerShown(false, 7, 8, false),
       3},
      {"metrics change nothing", {MetricsCall{32, 800, 600, 1.0}}, {}, 0},
  };
  for (const Case& c : cases) {
    DemoView view;
    int redraws = 0;
    // Has to come before the first Observe, because a view without a renderer drops what it is
    // sent.
    view.Attach([&] { ++redraws; });
    for (const HostCall::Call& call : c.calls) view.Observe(call);
    EXPECT_EQ(view.Snapshot(), c.want) << c.name;
    EXPECT_EQ(redraws, c.redraws) << c.name;
  }
}

TEST(DemoView, ShowsTheCursorKindTheDartSideAskedFor) {
  // activateSystemCursor {"device": 0, "kind": <kind>} in the standard method codec.
  const auto call = [](const std::string& method, const std::string& kind) {
    // The length is written as a single byte, which is enough for the short names used here.
    std::vector<uint8_t> b{7, static_cast<uint8_t>(method.size())};
    b.insert(b.end(), method.begin(), method.end());
    const std::vector<uint8_t> args{13,
                                    2,
                                    7,
                                    6,
                                    'd',
                                    'e',
                                    'v',
                                    'i',
                                    'c',
                                    'e',
                                    3,
                                    0,
                                    0,
                                    0,
                                    0,
                                    7,
                                    4,
                                    'k',
                                    'i',
                                    'n',
                                    'd',
                                    7,
                                    static_cast<uint8_t>(kind.size())};
    // The fixed part ends with the length of kind, so its characters must follow directly and come
    // last.
    b.insert(b.end(), args.begin(), args.end());
    b.insert(b.end(), kind.begin(), kind.end());
    return b;
  };
  DemoView view;
  int redraws = 0;
  view.Attach([&] { ++redraws; });
  view.ObserveDelivered("flutter/mousecursor", call("activateSystemCursor", "text"));
  EXPECT_EQ(view.Snapshot().cursor, "text");
  // Other methods, channels and cut calls change nothing.
  view.ObserveDelivered("flutter/mousecursor", call("activateCustomCursor", "click"));
  // The right method on the wrong channel: the channel alone must rule it out.
  view.ObserveDelivered("flutter/platform", call("activateSystemCursor", "click"));
  std::vector<uint8_t> cut = call("activateSystemCursor", "click");
  // "click" still announces five characters but only four follow, so the decoder has to notice the
  // end of the buffer instead of reading past it or showing "clic".
  cut.pop_back();
  view.ObserveDelivered("flutter/mousecursor", cut);
  // The ignored calls asked for "click", so a view that took one of them would no longer say
  // "text", and the count would be above 1.
  EXPECT_EQ(view.Snapshot().cursor, "text");
  EXPECT_EQ(redraws, 1);
}

TEST(DemoView, IgnoresCallsWhileNoRendererIsAttached) {
  DemoView view;
  int redraws = 0;
  view.Attach([&] { ++redraws; });
  view.Detach();
  // After Detach the state must stay at its defaults too, not just the redraw count: the call is
  // dropped, not kept for a later renderer.
  view.Observe(EditingState("x", 1, 1));
  EXPECT_EQ(view.Snapshot(), DrawnView{});
  EXPECT_EQ(redraws, 0);
}

// At 800 pixels wide a font pixel is 2 pixels: characters advance 12, lines 20, and the
// text starts at 14 (margin 8 + padding 6).
TEST(LayoutView, CaretAndSelectionCoverTheirCharacters) {
  struct Case {
    const char* name;
    DrawnView view;
    int32_t caret_x;
    std::vector<int32_t> selected_x;
  };
  // The caret stands 2 pixels left of the character at the extent: for "abc" at 3, 14 + 36 - 2 =
  // 48. Selecting "ab cd" from 5 back to 3 puts it at the same 48 and marks characters 3 and 4, at
  // 50 and 62. The emoji takes two UTF-16 units but one cell, so offsets 2 to 3 select only the x,
  // at 14 + 12 = 26.
  const Case cases[] = {
      {"caret at the end", Editing("abc", 3, 3), 14 + 3 * 12 - 2, {}},
      {"last word selected backwards", Editing("ab cd", 5, 3), 14 + 3 * 12 - 2, {14 + 36, 14 + 48}},
      {"offsets count UTF-16 units",
       Editing("\xF0\x9F\x98\x80x", 2, 3),
       14 + 2 * 12 - 2,
       {14 + 12}},
      {"no state yet: no caret", {}, -1, {}},
  };
  for (const Case& c : cases) {
    int32_t caret_x = -1;
    std::vector<int32_t> selected_x;
    for (const ViewRect& r : LayoutView(c.view, 800, 600)) {
      // The rectangles carry no label here, so they are told apart by size: at this scale a caret
      // is 2 x 18 and a selected cell 12 x 18. If the layout's sizes change, these must follow.
      if (r.w == 2 && r.h == 18) caret_x = r.x;
      if (r.w == 12 && r.h == 18) selected_x.push_back(r.x);
    }
    EXPECT_EQ(caret_x, c.caret_x) << c.name;
    EXPECT_EQ(selected_x, c.selected_x) << c.name;
  }
}

TEST(LayoutView, WrapsLongTextInsideTheSurface) {
  // A character advances 6 font pixels, so 200 of them need 1200 pixels even at one pixel per font
  // pixel, three times the width of the surface.
  const DrawnView view = Editing(std::string(200, 'w'), 200, 200);
  for (const ViewRect& r : LayoutView(view, 400, 300)) {
    EXPECT_GE(r.x, 0);
    EXPECT_LE(r.x + r.w, 400);
  }
  EXPECT_TRUE(LayoutView(view, 0, 0).empty());
}

TEST(Font, EveryPrintableCharacterHasAGlyphOfItsOwn) {
  std::set<Glyph> seen;
  // Covers the ASCII characters 33 to 126. Space is left out because its glyph is blank, which is
  // checked after the loop.
  for (char32_t c = 33; c < 127; ++c) {
    const Glyph& g = GlyphOf(c);
    EXPECT_NE(g, Glyph{}) << "no pixel in " << static_cast<char>(c);
    // insert reports false when an equal glyph is already in the set, which means two characters
    // would look the same on screen.
    EXPECT_TRUE(seen.insert(g).second) << static_cast<char>(c) << " looks like another glyph";
  }
  EXPECT_EQ(GlyphOf(U' '), Glyph{});
  EXPECT_EQ(GlyphOf(U'é'), GlyphOf(0x1F600));  // both the box
}

}  // namespace
}  // namespace standin::internal

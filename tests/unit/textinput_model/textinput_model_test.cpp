/*
 * Exercises a text editing model by checking both the state it ends in and the exact calls it
 * makes on its sink. A table drives the edit, move and action cases: a row sets a start state,
 * runs one operation, and lists the text, selection and recorded calls that must follow. Separate
 * tests cover setting state from client offsets, clamping of indices, reading a selection, and the
 * white space and word helpers. Model positions count code points while recorded states count
 * UTF-16 units, so the two sets of numbers part once an emoji precedes the position.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnex/builtin/text_input_model.hpp"

namespace flutter {
namespace {

// One outgoing call: a state (wire form) or an action.
struct Sent {
  // Leaves action empty, so a three-value brace list in the tables denotes a state and not an
  // action.
  Sent(std::string text, int64_t base, int64_t extent)
      : text(std::move(text)), base(base), extent(extent) {}
  // Text and offsets get fixed values, so two actions are equal exactly when their names are.
  // Assigning the view to a string copies its characters, so the record stays valid after the
  // caller's buffer is gone.
  static Sent Action(std::string_view name) {
    Sent s("", 0, 0);
    s.action = name;
    return s;
  }
  // Compares action along with the state fields, so an empty text at 0..0 still differs from a
  // named action.
  bool operator==(const Sent&) const = default;

  std::string text;
  int64_t base;
  int64_t extent;
  std::string action;  // set for PerformAction only
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so a
// mismatch in a list of calls shows readable entries. A non-empty action decides which form is
// printed.
void PrintTo(const Sent& s, std::ostream* os) {
  if (!s.action.empty()) {
    *os << "action " << s.action;
  } else {
    *os << "state \"" << s.text << "\" " << s.base << ".." << s.extent;
  }
}

class RecordingSink : public EditingStateSink {
 public:
  // Appends without merging repeats, so a test can tell one send from two identical ones. The text
  // is copied into the record, which therefore doesn't depend on the state object after the call.
  void UpdateEditingState(const EditingState& state) override {
    calls.emplace_back(state.text, state.selection_base, state.selection_extent);
  }
  // Goes into the same vector as the states, which keeps the order between the two kinds of call.
  void PerformAction(std::string_view action) override { calls.push_back(Sent::Action(action)); }
  std::vector<Sent> calls;
};

using Operation = void (*)(TextInputModel&);

// Rows are filled by position in the table, so reordering or inserting a field means changing the
// rows too.
struct EditCase {
  const char* name;
  std::u32string word;
  // Start selection in code points. Base may be greater than extent: the direction matters, as a
  // plain left move from 2..5 collapses to 5 and a plain right move from 5..2 collapses to 2.
  int64_t base, extent;
  // A plain function pointer, so only lambdas without captures convert to it; whatever an
  // operation needs must be written inside its body.
  Operation op;
  // For example, word backspace at 9 in "foo bar" plus two blanks first passes the blanks back to
  // 7, then the word back to 4, and leaves "foo " with its blank.
  std::u32string want_word;
  int64_t want_base, want_extent;
  // An empty list demands that the sink is not called at all, as for backspace at position 0. That
  // differs from a move at the edge, which still sends its unchanged state once.
  std::vector<Sent> want_sent;  // offsets in UTF-16 units, as the client gets them
};

// Prints just the name, since the row's function pointer and 32-bit strings would make failure
// output hard to read.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; each test body builds a new sink and model, so rows can't affect each
// other and may run in any order.
class EditTest : public testing::TestWithParam<EditCase> {};

TEST_P(EditTest, StateAndSentCalls) {
  const EditCase& c = GetParam();
  // Declared before the model that calls it, so it is destroyed after the model.
  RecordingSink sink;
  TextInputModel model(sink);
  // Must not reach the sink: a call recorded here would come first in the list and break the
  // comparison with want_sent.
  model.SetState(c.word, c.base, c.extent);

  c.op(model);

  // These three checks are in code points. Stepping right over the emoji in "a", emoji, "b" gives
  // position 2 here, while the recorded state holds 3 because the emoji takes two units.
  EXPECT_EQ(model.Word(), c.want_word);
  EXPECT_EQ(model.SelectionBase(), c.want_base);
  EXPECT_EQ(model.SelectionExtent(), c.want_extent);
  // Compares the whole vector, so number and order count. Typing x over 1..3 of "abcd" must give
  // "ad" at 1..1 and then "axd" at 2..2; sending just the final state would fail.
  EXPECT_EQ(sink.calls, c.want_sent);
}

// clang-format off
const EditCase edit_cases[] = {
  // Word moves and word deletion.
  {"CtrlLeft_FromEndToWordStart", U"hello world", 11, 11,
   [](TextInputModel& m) { m.MoveCursorLeft(modsIsWordModifier); },
   U"hello world", 6, 6, {{"hello world", 6, 6}}},
  {"CtrlLeft_TwiceReachesStart", U"hello world", 11, 11,
   [](TextInputModel& m) { m.MoveCursorLeft(modsIsWordModifier); m.MoveCursorLeft(modsIsWordModifier); },
   U"hello world", 0, 0, {{"hello world", 6, 6}, {"hello world", 0, 0}}},
  {"CtrlRight_FromWordEndSkipsBlankAndNextWord", U"hello world", 5, 5,
   [](TextInputModel& m) { m.MoveCursorRight(modsIsWordModifier); },
   U"hello world", 11, 11, {{"hello world", 11, 11}}},
  {"CtrlRight_FromWordStart", U"hello world", 6, 6,
   [](TextInputModel& m) { m.MoveCursorRight(modsIsWordModifier); },
   U"hello world", 11, 11, {{"hello world", 11, 11}}},
  {"CtrlLeft_PunctuationBelongsToWord", U"a,b c", 3, 3,
   [](TextInputModel& m) { m.MoveCursorLeft(modsIsWordModifier); },
   U"a,b c", 0, 0, {{"a,b c", 0, 0}}},
  {"CtrlLeft_StartsFromBaseOfSelection", U"hello world", 11, 0,
   [](TextInputModel& m) { m.MoveCursorLeft(modsIsWordModifier); },
   U"hello world", 6, 6, {{"hello world", 6, 6}}},
  {"CtrlRight_StartsFromBaseOfSelection", U"hello world", 0, 11,
   [](TextInputModel& m) { m.MoveCursorRight(modsIsWordModifier); },
   U"hello world", 5, 5, {{"hello world", 5, 5}}},
  {"CtrlShiftLeft_MovesExtentOnly", U"hello world", 11, 11,
   [](TextInputModel& m) { m.MoveCursorLeft(modsIsWordModifierShift); },
   U"hello world", 11, 6, {{"hello world", 11, 6}}},
  {"CtrlShiftRight_MovesExtentOnly", U"hello world", 0, 0,
   [](TextInputModel& m) { m.MoveCursorRight(modsIsWordModifierShift); },
   U"hello world", 0, 5, {{"hello world", 0, 5}}},
  {"CtrlLeft_NonAsciiWhiteSpaceSeparates", U"ab\u3000cd\u00A0ef", 8, 8,
   [](TextInputModel& m) { m.MoveCursorLeft(modsIsWordModifier); },
   U"ab\u3000cd\u00A0ef", 6, 6, {{"ab\u3000cd\u00A0ef", 6, 6}}},
  {"CtrlRight_ZeroWidthSpaceIsNotWhiteSpace", U"ab\u200Bcd e", 0, 0,
   [](TextInputModel& m) { m.MoveCursorRight(modsIsWordModifier); },
   U"ab\u200Bcd e", 5, 5, {{"ab\u200Bcd e", 5, 5}}},
  {"CtrlBackspace_RemovesWordAndTrailingBlanks", U"foo bar  ", 9, 9,
   [](TextInputModel& m) { m.Backspace(modsIsWordModifier); },
   U"foo ", 4, 4, {{"foo ", 4, 4}}},
  {"CtrlShiftBackspace_RemovesOneCodePoint", U"foo bar", 7, 7,
   [](TextInputModel& m) { m.Backspace(modsIsWordModifierShift); },
   U"foo ba", 6, 6, {{"foo ba", 6, 6}}},

  // Moves by code point, to the ends, and at the edges.
  {"ShiftLeft_ExtentAtStartStays", U"abc", 2, 0,
   [](TextInputModel& m) { m.MoveCursorLeft(modsIsShift); },
   U"abc", 2, 0, {{"abc", 2, 0}}},
  {"ShiftRight_ExtentAtEndStays", U"abc", 1, 3,
   [](TextInputModel& m) { m.MoveCursorRight(modsIsShift); },
   U"abc", 1, 3, {{"abc", 1, 3}}},
  {"ShiftLeft_ExtendsFromCaret", U"abc", 2, 2,
   [](TextInputModel& m) { m.MoveCursorLeft(modsIsShift); },
   U"abc", 2, 1, {{"abc", 2, 1}}},
  {"Left_SelectionCollapsesToExtent", U"abcdef", 2, 5,
   [](TextInputModel& m) { m.MoveCursorLeft(modsNone); },
   U"abcdef", 5, 5, {{"abcdef", 5, 5}}},
  {"Right_SelectionCollapsesToExtent", U"abcdef", 5, 2,
   [](TextInputModel& m) { m.MoveCursorRight(modsNone); },
   U"abcdef", 2, 2, {{"abcdef", 2, 2}}},
  {"Left_AtStartSendsUnchanged", U"abc", 0, 0,
   [](TextInputModel& m) { m.MoveCursorLeft(modsNone); },
   U"abc", 0, 0, {{"abc", 0, 0}}},
  {"Right_AtEndSendsUnchanged", U"abc", 3, 3,
   [](TextInputModel& m) { m.MoveCursorRight(modsNone); },
   U"abc", 3, 3, {{"abc", 3, 3}}},
  {"ShiftHome_MovesBaseOnly", U"abcdef", 4, 4,
   [](TextInputModel& m) { m.MoveCursorHome(modsIsShift); },
   U"abcdef", 0, 4, {{"abcdef", 0, 4}}},
  {"ShiftEnd_MovesBaseOnly", U"abcdef", 2, 2,
   [](TextInputModel& m) { m.MoveCursorEnd(modsIsShift); },
   U"abcdef", 6, 2, {{"abcdef", 6, 2}}},
  {"End_CollapsesAtEnd", U"abcdef", 4, 2,
   [](TextInputModel& m) { m.MoveCursorEnd(modsNone); },
   U"abcdef", 6, 6, {{"abcdef", 6, 6}}},
  {"CtrlHome_ActsAsPlainHome", U"abcdef", 3, 5,
   [](TextInputModel& m) { m.MoveCursorHome(modsIsWordModifier); },
   U"abcdef", 0, 0, {{"abcdef", 0, 0}}},
  {"CtrlShiftEnd_ActsAsPlainEnd", U"abcdef", 3, 1,
   [](TextInputModel& m) { m.MoveCursorEnd(modsIsWordModifierShift); },
   U"abcdef", 6, 6, {{"abcdef", 6, 6}}},
  {"SelectAll", U"abc", 1, 1,
   [](TextInputModel& m) { m.SelectAll(); },
   U"abc", 0, 3, {{"abc", 0, 3}}},
  {"SelectAll_EmptyTextStillSends", U"", 0, 0,
   [](TextInputModel& m) { m.SelectAll(); },
   U"", 0, 0, {{"", 0, 0}}},

  // Insertion.
  {"AddChar_AtCaret", U"ab", 2, 2,
   [](TextInputModel& m) { m.AddChar(U"c"); },
   U"abc", 3, 3, {{"abc", 3, 3}}},
  {"AddChar_SeveralCodePointsInMiddle", U"ad", 1, 1,
   [](TextInputModel& m) { m.AddChar(U"bc"); },
   U"abcd", 3, 3, {{"abcd", 3, 3}}},
  {"AddChar_ReplacesSelectionSendingTwice", U"abcd", 1, 3,
   [](TextInputModel& m) { m.AddChar(U"x"); },
   U"axd", 2, 2, {{"ad", 1, 1}, {"axd", 2, 2}}},
  {"AddChar_ReplacesBackwardSelection", U"abcd", 3, 1,
   [](TextInputModel& m) { m.AddChar(U"x"); },
   U"axd", 2, 2, {{"ad", 1, 1}, {"axd", 2, 2}}},
  {"AddChar_EmptyOverSelectionSendsTwice", U"abcd", 1, 3,
   [](TextInputModel& m) { m.AddChar(U""); },
   U"ad", 1, 1, {{"ad", 1, 1}, {"ad", 1, 1}}},
  {"AddChar_EmptyWithoutSelectionSendsOnce", U"abcd", 2, 2,
   [](TextInputModel& m) { m.AddChar(U""); },
   U"abcd", 2, 2, {{"abcd", 2, 2}}},

  // Code points outside the Basic Multilingual Plane: one position, two units on the wire.
  {"AddChar_EmojiIntoEmpty", U"", 0, 0,
   [](TextInputModel& m) { m.AddChar(U"\U0001F600"); },
   U"\U0001F600", 1, 1, {{"\U0001F600", 2, 2}}},
  {"Right_StepsOverEmoji", U"a\U0001F600b", 1, 1,
   [](TextInputModel& m) { m.MoveCursorRight(modsNone); },
   U"a\U0001F600b", 2, 2, {{"a\U0001F600b", 3, 3}}},
  {"Backspace_RemovesWholeEmoji", U"a\U0001F600b", 2, 2,
   [](TextInputModel& m) { m.Backspace(modsNone); },
   U"ab", 1, 1, {{"ab", 1, 1}}},
  {"ShiftLeft_AfterTwoEmojis", U"\U0001F600\U0001F601x", 3, 3,
   [](TextInputModel& m) { m.MoveCursorLeft(modsIsShift); m.MoveCursorLeft(modsIsShift); },
   U"\U0001F600\U0001F601x", 3, 1,
   {{"\U0001F600\U0001F601x", 5, 4}, {"\U0001F600\U0001F601x", 5, 2}}},

  // Values that are not Unicode scalars stay in the model and go out as U+FFFD, one unit.
  {"AddChar_LoneSurrogateSentAsReplacement", U"ab", 1, 1,
   [](TextInputModel& m) { m.AddChar(std::u32string(1, char32_t{0xD800})); },
   std::u32string{U'a', 0xD800, U'b'}, 2, 2, {{"a\uFFFDb", 2, 2}}},
  {"AddChar_AboveUnicodeRangeSentAsReplacement", U"", 0, 0,
   [](TextInputModel& m) { m.AddChar(std::u32string(1, char32_t{0x110000})); },
   std::u32string(1, char32_t{0x110000}), 1, 1, {{"\uFFFD", 1, 1}}},

  // Deletion.
  {"Delete_RemovesCodePointAtCaret", U"abc", 1, 1,
   [](TextInputModel& m) { m.Delete(modsNone); },
   U"ac", 1, 1, {{"ac", 1, 1}}},
  {"Delete_IgnoresWordModifier", U"abc def", 0, 0,
   [](TextInputModel& m) { m.Delete(modsIsWordModifier); },
   U"bc def", 0, 0, {{"bc def", 0, 0}}},
  {"Delete_AtEndSendsNothing", U"abc", 3, 3,
   [](TextInputModel& m) { m.Delete(modsNone); },
   U"abc", 3, 3, {}},
  {"Delete_SelectionSendsSameStateTwice", U"abcd", 3, 1,
   [](TextInputModel& m) { m.Delete(modsNone); },
   U"ad", 1, 1, {{"ad", 1, 1}, {"ad", 1, 1}}},
  {"Backspace_RemovesCodePointBeforeCaret", U"abc", 2, 2,
   [](TextInputModel& m) { m.Backspace(modsNone); },
   U"ac", 1, 1, {{"ac", 1, 1}}},
  {"ShiftBackspace_RemovesOneCodePoint", U"ab cd", 5, 5,
   [](TextInputModel& m) { m.Backspace(modsIsShift); },
   U"ab c", 4, 4, {{"ab c", 4, 4}}},
  {"Backspace_AtStartSendsNothing", U"abc", 0, 0,
   [](TextInputModel& m) { m.Backspace(modsNone); },
   U"abc", 0, 0, {}},
  {"CtrlBackspace_AtStartSendsNothing", U"abc", 0, 0,
   [](TextInputModel& m) { m.Backspace(modsIsWordModifier); },
   U"abc", 0, 0, {}},
  {"Backspace_EmptyTextSendsNothing", U"", 0, 0,
   [](TextInputModel& m) { m.Backspace(modsNone); },
   U"", 0, 0, {}},
  {"Backspace_SelectionSendsSameStateTwice", U"abcd", 1, 3,
   [](TextInputModel& m) { m.Backspace(modsNone); },
   U"ad", 1, 1, {{"ad", 1, 1}, {"ad", 1, 1}}},
  {"CtrlBackspace_SelectionRemovesOnlySelection", U"foo bar", 5, 7,
   [](TextInputModel& m) { m.Backspace(modsIsWordModifier); },
   U"foo b", 5, 5, {{"foo b", 5, 5}, {"foo b", 5, 5}}},

  // Actions.
  {"PerformAction_SendsPrefixedNameOnly", U"abc", 1, 1,
   [](TextInputModel& m) { m.PerformAction("done"); },
   U"abc", 1, 1, {Sent::Action("TextInputAction.done")}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(TextinputModel, EditTest, testing::ValuesIn(edit_cases),
                         [](const testing::TestParamInfo<EditCase>& info) {
                           // GoogleTest makes this part of the test's full name, so row names must
                           // be unique and hold only ASCII letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(TextinputModel, GetSelectedText_OrdersPositionsAndEncodesUTF8) {
  RecordingSink sink;
  TextInputModel model(sink);
  // The text has 12 code points with the emoji at 11, so base 12 is its end and is not clamped.
  // Base lies after extent to make the selection run backward.
  model.SetState(U"h\u00E9llo w\u00F6rld\U0001F600", 12, 3);

  ASSERT_TRUE(model.IsSelected());
  const auto selected = model.GetSelectedText();
  // Start is the smaller index whatever the direction, and end is exclusive. Both count code
  // points: in UTF-16 units the end would be 13.
  EXPECT_EQ(selected.start, 3);
  EXPECT_EQ(selected.end, 12);
  EXPECT_EQ(selected.text, "lo w\u00F6rld\U0001F600");
  // Reading the selection must not notify the client.
  EXPECT_TRUE(sink.calls.empty());
}

TEST(TextinputModel, RemoveSelectedText_EmptySelectionReportsFalseAndSendsNothing) {
  RecordingSink sink;
  TextInputModel model(sink);
  model.SetState(U"abc", 2, 2);

  EXPECT_FALSE(model.IsSelected());
  // The false result reports that nothing was removed. The sink check comes after this call so
  // that it covers this path too.
  EXPECT_FALSE(model.RemoveSelectedText());
  EXPECT_EQ(model.GetSelectedText().text, "");
  EXPECT_TRUE(sink.calls.empty());
}

// A client may send offsets outside its text (-1 for "no selection", or stale ones); they are
// clamped on the way in so that no edit can read or write outside the text.
TEST(TextinputModel, SetState_ClampsEachIndexIntoText) {
  // The extreme values catch index arithmetic done before clamping; negating or decrementing the
  // minimum, for instance, would overflow.
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  // Each index is clamped on its own to 0..3, the size of "abc": 100 becomes 3 and -7 becomes 0.
  // Neither is swapped with the other, so max and min give the backward selection 3..0.
  const struct {
    int64_t base, extent, want_base, want_extent;
  } cases[] = {{-1, -1, 0, 0}, {100, 2, 3, 2}, {2, -7, 2, 0}, {min, max, 0, 3}, {max, min, 3, 0}};
  for (const auto& c : cases) {
    // Adds the input pair to failures in this pass, since the rows have no test names of their
    // own.
    SCOPED_TRACE(testing::Message() << c.base << ".." << c.extent);
    RecordingSink sink;
    TextInputModel model(sink);
    model.SetState(U"abc", c.base, c.extent);
    EXPECT_EQ(model.SelectionBase(), c.want_base);
    EXPECT_EQ(model.SelectionExtent(), c.want_extent);
    // The same expectations serve both setters because the text is ASCII, where UTF-16 units and
    // code points coincide.
    model.SetClientState("abc", c.base, c.extent);
    EXPECT_EQ(model.SelectionBase(), c.want_base);
    EXPECT_EQ(model.SelectionExtent(), c.want_extent);
  }
}

// Every Operation, started from out-of-range indices, must stay inside the text
// (the sanitizers catch any access beyond it).
TEST(TextinputModel, EveryOperation_StaysInsideTextAfterOutOfRangeIndices) {
  // Moves are left out here because they take a modifier; the loop over member pointers below runs
  // them.
  const Operation ops[] = {
      [](TextInputModel& m) { m.AddChar(U"x"); },
      [](TextInputModel& m) { m.AddChar(U""); },
      [](TextInputModel& m) { m.RemoveSelectedText(); },
      [](TextInputModel& m) { m.GetSelectedText(); },
      [](TextInputModel& m) { m.SelectAll(); },
      [](TextInputModel& m) { m.Delete(modsNone); },
      [](TextInputModel& m) { m.Backspace(modsNone); },
      [](TextInputModel& m) { m.Backspace(modsIsWordModifier); },
  };
  const EditingModifier all_mods[] = {modsNone, modsIsShift, modsIsWordModifier,
                                      modsIsWordModifierShift};
  // In "ab cd" these clamp to 0..5, 5..0, 0..0 and 5..5: the full selection in both directions and
  // a caret at either end. In the empty text they all become 0..0.
  const int64_t out[][2] = {{-5, 100}, {100, -5}, {-1, -1}, {100, 100}};
  const std::u32string texts[] = {U"", U"ab cd"};

  // The size is read again after each operation because edits change the text. An index equal to
  // the size is valid, being the caret position after the last code point.
  auto check = [](const TextInputModel& m) {
    const auto n = static_cast<int64_t>(m.Word().size());
    EXPECT_TRUE(m.SelectionBase() >= 0 && m.SelectionBase() <= n);
    EXPECT_TRUE(m.SelectionExtent() >= 0 && m.SelectionExtent() <= n);
  };
  for (const auto& text : texts) {
    for (const auto& idx : out) {
      SCOPED_TRACE(testing::Message()
                   << text.size() << " code points, " << idx[0] << ".." << idx[1]);
      RecordingSink sink;
      TextInputModel model(sink);
      for (Operation op : ops) {
        // Set again for each operation; otherwise the later ones would start from the in-range
        // result of the one before.
        model.SetState(text, idx[0], idx[1]);
        op(model);
        check(model);
      }
      for (EditingModifier mods : all_mods) {
        // The loop variable has one deduced type, so the four moves must share a signature and
        // none may be overloaded.
        for (auto move : {&TextInputModel::MoveCursorHome, &TextInputModel::MoveCursorEnd,
                          &TextInputModel::MoveCursorLeft, &TextInputModel::MoveCursorRight}) {
          model.SetState(text, idx[0], idx[1]);
          (model.*move)(mods);
          check(model);
        }
      }
    }
  }
}

// The client counts offsets in UTF-16 units; the model in code points.
TEST(TextinputModel, SetClientState_ReadsUTF16Offsets) {
  // With a at unit 0, the emoji at 1..2 and b at 3, unit 3 maps to code point 2 and unit 4 to the
  // end, 3. In the first row the accented letter takes two bytes in UTF-8 but one unit, so an
  // offset of 5 is the end and bytes are not what is counted. In the last row the hyphen ends the
  // hex escape, which would swallow a following hex digit such as b.
  const struct {
    const char* text;
    int64_t base, extent;
    std::u32string want_word;
    int64_t want_base, want_extent;
  } cases[] = {
      {"h\u00E9llo", 5, 5, U"h\u00E9llo", 5, 5},  // BMP text: offsets unchanged
      {"a\U0001F600b", 3, 4, U"a\U0001F600b", 2, 3},
      {"a\U0001F600b", 2, 1, U"a\U0001F600b", 1, 1},  // inside the pair: the emoji's start
      {"a\U0001F600b", 5, -3, U"a\U0001F600b", 3, 0},
      {"a\xFF-", 2, 3, U"a\uFFFD-", 2, 3},  // each invalid byte is one U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingSink sink;
    TextInputModel model(sink);
    model.SetClientState(c.text, c.base, c.extent);
    EXPECT_EQ(model.Word(), c.want_word);
    EXPECT_EQ(model.SelectionBase(), c.want_base);
    EXPECT_EQ(model.SelectionExtent(), c.want_extent);
    // State that came from the client must not be echoed back to it.
    EXPECT_TRUE(sink.calls.empty());
  }
}

// After an emoji, an edit must land where the client's offsets point, and the state sent
// back must carry offsets the client can use unchanged.
TEST(TextinputModel, SetClientState_TypingAfterEmojiRoundTrips) {
  RecordingSink sink;
  TextInputModel model(sink);
  // The emoji fills units 0..1 and a is unit 2, so unit 3 becomes code point 2. After x is
  // inserted the caret is at code point 3, which is unit 4.
  model.SetClientState("\U0001F600ab", 3, 3);  // between a and b

  model.AddChar(U"x");

  EXPECT_EQ(model.Word(), U"\U0001F600axb");
  // Asserts rather than expects, because the next check indexes the first element and must not run
  // on an empty vector.
  ASSERT_EQ(sink.calls.size(), 1u);
  // The outer parentheses keep the preprocessor from splitting the brace list at its commas into
  // extra macro arguments.
  EXPECT_EQ(sink.calls[0], (Sent{"\U0001F600axb", 4, 4}));
}

TEST(TextinputModel, IsWhiteSpace_ExactlyTheWhiteSpaceProperty) {
  const char32_t white_space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                  0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                  0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                  0x2029, 0x202F, 0x205F, 0x3000};
  // The cast is needed for printing: C++20 deletes stream output of char32_t to a narrow stream.
  for (char32_t c : white_space) EXPECT_TRUE(IsWhiteSpace(c)) << std::hex << uint32_t{c};

  // The listed values are 25 distinct code points already shown to pass, so a total of exactly 25
  // over the full range proves that no other value does. Adding a value to the list means changing
  // this total.
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += IsWhiteSpace(c) ? 1 : 0;
  EXPECT_EQ(count, 25);  // nothing else: not U+180E, U+200B, U+FEFF, punctuation or digits
}

TEST(TextinputModel, WordIndices_ClampPositionAndStopAtEnds) {
  // Position 99 clamps to 5, then the scan passes d and c and stops after the blank at 3. With
  // blanks alone it skips them all, finds no word and ends at 0.
  EXPECT_EQ(IndexStartLeadingWord(U"ab cd", 99), 3);
  EXPECT_EQ(IndexStartLeadingWord(U"ab cd", -4), 0);
  EXPECT_EQ(IndexStartLeadingWord(U"   ", 3), 0);
  // Position -4 clamps to 0 and the scan stops at 2, just after "ab" and before the blank. From 0
  // in three blanks it runs on to the end, 3, and in an empty text it stays at 0.
  EXPECT_EQ(IndexEndForwardWord(U"ab cd", -4), 2);
  EXPECT_EQ(IndexEndForwardWord(U"ab cd", 99), 5);
  EXPECT_EQ(IndexEndForwardWord(U"   ", 0), 3);
  EXPECT_EQ(IndexEndForwardWord(U"", 0), 0);
}

}  // namespace
}  // namespace flutter

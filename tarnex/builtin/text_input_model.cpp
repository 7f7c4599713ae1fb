/*
 * Edits a text held as UTF-32 code points together with a selection, and hands each resulting
 * state to the sink. Client text and offsets are converted on the way in by SetClientState and
 * back on the way out by UpdateEditingState, so everything between them can index the text
 * directly. An edit changes the text first, then the positions, and sends last, because the
 * outgoing offsets are computed from both.
 */
#include "tarnex/builtin/text_input_model.hpp"

#include <algorithm>
#include <utility>

#include "tarnex/internal/unicode/utf16.hpp"
#include "tarnex/internal/unicode/utf8.hpp"

namespace flutter {

// Hand-written: the White_Space property is a fixed set of 25 code points (U+180E left it in
// Unicode 6.3), and none of the project's libraries carries Unicode properties.
bool IsWhiteSpace(char32_t c) {
  // Settles everything up to the space: tab to carriage return (0x09 to 0x0D) and the space count,
  // other control characters such as 0x1F do not.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Walks left over white space, then over the word before it. In "ab cd  " from 7 the first loop
// stops at 5 and the second at 3, the start of "cd"; from inside a word it stops at that word's
// start.
int64_t IndexStartLeadingWord(std::u32string_view word, int64_t p) {
  p = std::clamp<int64_t>(p, 0, static_cast<int64_t>(word.size()));
  while (p > 0 && IsWhiteSpace(word[static_cast<size_t>(p - 1)])) --p;
  while (p > 0 && !IsWhiteSpace(word[static_cast<size_t>(p - 1)])) --p;
  return p;
}

// The mirror walk to the right: in "ab  cd" from 2, white space is skipped up to 4 and the word up
// to 6.
int64_t IndexEndForwardWord(std::u32string_view word, int64_t p) {
  const auto n = static_cast<int64_t>(word.size());
  p = std::clamp<int64_t>(p, 0, n);
  while (p < n && IsWhiteSpace(word[static_cast<size_t>(p)])) ++p;
  while (p < n && !IsWhiteSpace(word[static_cast<size_t>(p)])) ++p;
  return p;
}

void TextInputModel::SetClientState(std::string_view text, int64_t selection_base,
                                    int64_t selection_extent) {
  word_ = unicode::DecodeUTF8(text);
  // Offsets are converted against the decoded text, so word_ must be set first. In "a😀b" the emoji
  // takes two UTF-16 units, so offset 3 becomes position 2.
  selection_base_ = unicode::CodePointOffset(word_, selection_base);
  selection_extent_ = unicode::CodePointOffset(word_, selection_extent);
}

void TextInputModel::SetState(std::u32string word, int64_t selection_base,
                              int64_t selection_extent) {
  word_ = std::move(word);
  // Length() reads the new word_, so the move above has to come before the clamping.
  selection_base_ = std::clamp<int64_t>(selection_base, 0, Length());
  selection_extent_ = std::clamp<int64_t>(selection_extent, 0, Length());
}

TextInputModel::SelectedText TextInputModel::GetSelectedText() const {
  const auto [start, end] = Selection();
  return {start, end,
          unicode::EncodeUTF8(std::u32string_view(word_).substr(static_cast<size_t>(start),
                                                                static_cast<size_t>(end - start)))};
}

// Removes the half-open range [from, to) and leaves the selection as it was; a caller that removes
// text before the caret must reset the caret itself, or it could point past the end.
void TextInputModel::Erase(int64_t from, int64_t to) {
  word_.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

bool TextInputModel::RemoveSelectedText() {
  if (!IsSelected()) return false;
  const auto [start, end] = Selection();
  Erase(start, end);
  SetCaret(start);
  UpdateEditingState();
  return true;
}

void TextInputModel::AddChar(std::u32string_view c) {
  RemoveSelectedText();
  // With any selection gone, both positions are equal and selection_base_ is the insertion point.
  // Inserting "XY" over positions 1 to 3 of "hello" sends "hlo" with the caret at 1, then "hXYlo"
  // with the caret at 3.
  word_.insert(static_cast<size_t>(selection_base_), c);
  SetCaret(selection_base_ + static_cast<int64_t>(c.size()));
  UpdateEditingState();
}

void TextInputModel::MoveCursorHome(EditingModifier mods) {
  if (mods == modsIsShift) {
    selection_base_ = 0;
  } else {
    SetCaret(0);
  }
  UpdateEditingState();
}

void TextInputModel::MoveCursorEnd(EditingModifier mods) {
  if (mods == modsIsShift) {
    selection_base_ = Length();
  } else {
    SetCaret(Length());
  }
  UpdateEditingState();
}

void TextInputModel::MoveCursorLeft(EditingModifier mods) {
  switch (mods) {
    case modsIsWordModifierShift:
      // The shifted moves change only the extent and keep the base as anchor, so the extent may
      // cross the base; Selection() puts the two in order for the edits.
      selection_extent_ = IndexStartLeadingWord(word_, selection_extent_);
      break;
    case modsIsWordModifier:
      SetCaret(IndexStartLeadingWord(word_, selection_base_));
      break;
    case modsIsShift:
      if (selection_extent_ > 0) --selection_extent_;
      break;
    case modsNone:
      // A plain arrow with a selection only collapses it onto the extent; the next press moves the
      // caret.
      if (IsSelected()) {
        selection_base_ = selection_extent_;
      } else if (selection_base_ > 0) {
        SetCaret(selection_base_ - 1);
      }
      break;
  }
  UpdateEditingState();
}

void TextInputModel::MoveCursorRight(EditingModifier mods) {
  switch (mods) {
    case modsIsWordModifierShift:
      selection_extent_ = IndexEndForwardWord(word_, selection_extent_);
      break;
    case modsIsWordModifier:
      SetCaret(IndexEndForwardWord(word_, selection_base_));
      break;
    case modsIsShift:
      if (selection_extent_ < Length()) ++selection_extent_;
      break;
    case modsNone:
      if (IsSelected()) {
        selection_base_ = selection_extent_;
      } else if (selection_base_ < Length()) {
        SetCaret(selection_base_ + 1);
      }
      break;
  }
  UpdateEditingState();
}

void TextInputModel::SelectAll() {
  selection_base_ = 0;
  selection_extent_ = Length();
  UpdateEditingState();
}

void TextInputModel::Delete(EditingModifier /*mods*/) {
  if (RemoveSelectedText()) {
    UpdateEditingState();
    return;
  }
  if (selection_base_ == Length()) return;
  // The caret already lies before the removed code point, so it stays valid without being moved.
  Erase(selection_base_, selection_base_ + 1);
  UpdateEditingState();
}

void TextInputModel::Backspace(EditingModifier mods) {
  if (RemoveSelectedText()) {
    UpdateEditingState();
    return;
  }
  if (word_.empty() || selection_base_ == 0) return;
  // Word-wise, "foo bar" with the caret at 7 gives 4, which leaves "foo " with its space.
  const int64_t from = mods == modsIsWordModifier ? IndexStartLeadingWord(word_, selection_base_)
                                                  : selection_base_ - 1;
  Erase(from, selection_base_);
  SetCaret(from);
  UpdateEditingState();
}

void TextInputModel::UpdateEditingState() {
  unicode::EncodeUTF8(word_, sent_.text);
  // The reverse of the conversion in SetClientState: position 2 in "a😀b" goes out as offset 3.
  sent_.selection_base = unicode::UTF16Offset(word_, selection_base_);
  sent_.selection_extent = unicode::UTF16Offset(word_, selection_extent_);
  sink_->UpdateEditingState(sent_);
}

void TextInputModel::PerformAction(std::string_view action) {
  std::string name = "TextInputAction.";
  name += action;
  sink_->PerformAction(name);
}

}  // namespace flutter

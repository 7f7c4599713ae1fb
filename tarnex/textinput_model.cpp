/*
 * Holds text as code points with a selection in the same units, and applies edits and cursor moves
 * to it. Text and offsets come in as UTF-8 and UTF-16 units through setClientState and go out the
 * same way in updateEditingState, so the editing code between them can treat one index as one code
 * point. Base and extent have to stay between 0 and the length, as they are used directly as
 * positions.
 */
#include "tarnex/textinput_model.hpp"

#include <algorithm>
#include <utility>

#include "tarnex/internal/unicode/utf16.hpp"
#include "tarnex/internal/unicode/utf8.hpp"

namespace flutter {

// Hand-written: the White_Space property is a fixed set of 25 code points (U+180E left it in
// Unicode 6.3), and none of the project's libraries carries Unicode properties.
bool isWhiteSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Skips white space to the left, then the word before it. In "ab cd  " from 7 the first loop stops
// at 5 and the second at 3, where "cd" starts.
int64_t indexStartLeadingWord(std::u32string_view word, int64_t p) {
  p = std::clamp<int64_t>(p, 0, static_cast<int64_t>(word.size()));
  while (p > 0 && isWhiteSpace(word[static_cast<size_t>(p - 1)])) --p;
  while (p > 0 && !isWhiteSpace(word[static_cast<size_t>(p - 1)])) --p;
  return p;
}

// From 2 in "ab  cd" the first loop reaches 4 and the second 6, the end of "cd".
int64_t indexEndForwardWord(std::u32string_view word, int64_t p) {
  const auto n = static_cast<int64_t>(word.size());
  p = std::clamp<int64_t>(p, 0, n);
  while (p < n && isWhiteSpace(word[static_cast<size_t>(p)])) ++p;
  while (p < n && !isWhiteSpace(word[static_cast<size_t>(p)])) ++p;
  return p;
}

void textinputModel::setClientState(std::string_view text, int64_t selectionBase,
                                    int64_t selectionExtent) {
  // The text is replaced first because both offsets are converted against it. With an emoji of two
  // UTF-16 units between "a" and "b", offset 3 becomes 2. Nothing is sent, so the framework's own
  // state is not echoed to it.
  word_ = unicode::DecodeUTF8(text);
  selectionBase_ = unicode::CodePointOffset(word_, selectionBase);
  selectionExtent_ = unicode::CodePointOffset(word_, selectionExtent);
}

void textinputModel::setState(std::u32string word, int64_t selectionBase, int64_t selectionExtent) {
  word_ = std::move(word);
  selectionBase_ = std::clamp<int64_t>(selectionBase, 0, length());
  selectionExtent_ = std::clamp<int64_t>(selectionExtent, 0, length());
}

textinputModel::selectedText textinputModel::GetSelectedText() const {
  const auto [start, end] = selection();
  return {start, end,
          unicode::EncodeUTF8(std::u32string_view(word_).substr(static_cast<size_t>(start),
                                                                static_cast<size_t>(end - start)))};
}

// Needs 0 <= from <= to <= length(): a negative difference would turn into a huge count and erase
// to the end. Moving the caret is left to the caller.
void textinputModel::erase(int64_t from, int64_t to) {
  word_.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

bool textinputModel::RemoveSelectedText() {
  if (!isSelected()) return false;
  const auto [start, end] = selection();
  erase(start, end);
  setCaret(start);
  updateEditingState();
  return true;
}

void textinputModel::addChar(std::u32string_view c) {
  RemoveSelectedText();
  // A removal has left the caret at the selection's start, so the base is the insertion point.
  // With 1 to 3 selected in "abcd", adding "X" gives "ad", then "aXd" with the caret at 2; both
  // states are sent.
  word_.insert(static_cast<size_t>(selectionBase_), c);
  setCaret(selectionBase_ + static_cast<int64_t>(c.size()));
  updateEditingState();
}

void textinputModel::MoveCursorHome(editingModifier mods) {
  if (mods == modsIsShift) {
    selectionBase_ = 0;
  } else {
    setCaret(0);
  }
  updateEditingState();
}

void textinputModel::MoveCursorEnd(editingModifier mods) {
  if (mods == modsIsShift) {
    selectionBase_ = length();
  } else {
    setCaret(length());
  }
  updateEditingState();
}

void textinputModel::MoveCursorLeft(editingModifier mods) {
  switch (mods) {
    // With Shift the base stays as the anchor and the extent moves.
    case modsIsWordModifierShift:
      selectionExtent_ = indexStartLeadingWord(word_, selectionExtent_);
      break;
    case modsIsWordModifier:
      setCaret(indexStartLeadingWord(word_, selectionBase_));
      break;
    case modsIsShift:
      if (selectionExtent_ > 0) --selectionExtent_;
      break;
    case modsNone:
      // A plain arrow collapses the selection onto its extent and takes no further step.
      if (isSelected()) {
        selectionBase_ = selectionExtent_;
      } else if (selectionBase_ > 0) {
        setCaret(selectionBase_ - 1);
      }
      break;
  }
  updateEditingState();
}

void textinputModel::MoveCursorRight(editingModifier mods) {
  switch (mods) {
    case modsIsWordModifierShift:
      selectionExtent_ = indexEndForwardWord(word_, selectionExtent_);
      break;
    case modsIsWordModifier:
      setCaret(indexEndForwardWord(word_, selectionBase_));
      break;
    case modsIsShift:
      if (selectionExtent_ < length()) ++selectionExtent_;
      break;
    case modsNone:
      if (isSelected()) {
        selectionBase_ = selectionExtent_;
      } else if (selectionBase_ < length()) {
        setCaret(selectionBase_ + 1);
      }
      break;
  }
  updateEditingState();
}

void textinputModel::SelectAll() {
  selectionBase_ = 0;
  selectionExtent_ = length();
  updateEditingState();
}

void textinputModel::Delete(editingModifier /*mods*/) {
  if (RemoveSelectedText()) {
    updateEditingState();
    return;
  }
  // At the end there is nothing to erase and nothing is sent. Otherwise the character after the
  // caret goes, so the caret's index stays right without being set.
  if (selectionBase_ == length()) return;
  erase(selectionBase_, selectionBase_ + 1);
  updateEditingState();
}

void textinputModel::Backspace(editingModifier mods) {
  if (RemoveSelectedText()) {
    updateEditingState();
    return;
  }
  if (word_.empty() || selectionBase_ == 0) return;
  // From 5 in "ab cd" the word modifier gives 3, which leaves "ab " with the caret at 3.
  const int64_t from = mods == modsIsWordModifier ? indexStartLeadingWord(word_, selectionBase_)
                                                  : selectionBase_ - 1;
  erase(from, selectionBase_);
  setCaret(from);
  updateEditingState();
}

void textinputModel::updateEditingState() {
  unicode::EncodeUTF8(word_, sent_.text);
  sent_.selectionBase = unicode::UTF16Offset(word_, selectionBase_);
  sent_.selectionExtent = unicode::UTF16Offset(word_, selectionExtent_);
  // The next update overwrites sent_, so a sink must not rely on the reference after the call.
  sink_->updateEditingState(sent_);
}

void textinputModel::performAction(std::string_view action) {
  std::string name = "TextInputAction.";
  name += action;
  sink_->performAction(name);
}

}  // namespace flutter

#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace flutter {

// One editing state as the client sees it: the text as UTF-8 and the selection in UTF-16
// code units, the unit the framework counts its offsets in. The affinity, direction and
// composing range are fixed values that the sender adds.
struct EditingState {
  std::string text;
  int64_t selection_base = 0;
  int64_t selection_extent = 0;
};

// Where the model's outgoing calls go: the text input plugin addresses them to its client;
// tests record them. Called on the thread that runs the model operation, never re-entered.
class EditingStateSink {
 public:
  virtual ~EditingStateSink() = default;

  // The complete state after a change. |state| is only valid during the call.
  virtual void UpdateEditingState(const EditingState& state) = 0;

  // An input action, already in the framework's form ("TextInputAction.done").
  virtual void PerformAction(std::string_view action) = 0;
};

// The modifiers an editing key was pressed with, as the key handler classifies them.
// At most one applies, hence one value.
enum EditingModifier : uint8_t {
  modsNone,
  modsIsShift,              // extend the selection by code point
  modsIsWordModifier,       // move or delete word-wise
  modsIsWordModifierShift,  // extend the selection word-wise
};

// Whether |c| has the Unicode White_Space property; every other code point belongs to a word.
bool IsWhiteSpace(char32_t c);

// Word boundaries in |word| from position |p| (clamped to 0..size first): the start of the
// word before or around |p|, and the end of the word at or after |p|.
int64_t IndexStartLeadingWord(std::u32string_view word, int64_t p);
int64_t IndexEndForwardWord(std::u32string_view word, int64_t p);

// The text input plugin's copy of the client's text and selection, and the edits on it.
// Positions count code points: position i lies before Word()[i]. Every way in keeps
// 0 <= selection_base, selection_extent <= size of word, so no edit reaches outside the text.
// Not thread-safe: the plugin runs it on the main thread only.
class TextInputModel {
 public:
  // |sink| receives every outgoing call and must outlive the model.
  explicit TextInputModel(EditingStateSink& sink) : sink_(&sink) {}
  TextInputModel(const TextInputModel&) = delete;
  TextInputModel& operator=(const TextInputModel&) = delete;

  const std::u32string& Word() const { return word_; }
  int64_t SelectionBase() const { return selection_base_; }
  int64_t SelectionExtent() const { return selection_extent_; }

  // Replaces the state with a client's: UTF-8 |text| (each invalid byte becomes U+FFFD) and
  // offsets in UTF-16 code units, each clamped into the text. Sends nothing.
  void SetClientState(std::string_view text, int64_t selection_base, int64_t selection_extent);

  // Replaces the state with |word| and code-point positions, each clamped into the text.
  // Sends nothing.
  void SetState(std::u32string word, int64_t selection_base, int64_t selection_extent);

  bool IsSelected() const { return selection_base_ != selection_extent_; }

  struct SelectedText {
    int64_t start = 0;
    int64_t end = 0;
    std::string text;  // UTF-8
  };
  // The selection, ordered, and its text. Sends nothing.
  SelectedText GetSelectedText() const;

  // Removes a non-empty selection, leaves the caret at its start and sends the state;
  // returns whether it removed anything.
  bool RemoveSelectedText();

  // Replaces the selection with |c| (none for an empty paste) and puts the caret behind it.
  // Sends the state once, and once more before that when a selection was removed.
  void AddChar(std::u32string_view c);

  // Caret moves; each sends the state once, also when nothing moved.
  void MoveCursorHome(EditingModifier mods);
  void MoveCursorEnd(EditingModifier mods);
  void MoveCursorLeft(EditingModifier mods);
  void MoveCursorRight(EditingModifier mods);
  void SelectAll();

  // Forward and backward deletion. A selection is removed and its state sent twice; a
  // deletion at the edge of the text changes and sends nothing. Delete ignores |mods|;
  // Backspace deletes word-wise with modsIsWordModifier only.
  void Delete(EditingModifier mods);
  void Backspace(EditingModifier mods);

  // Sends the current state, offsets converted to UTF-16 code units.
  void UpdateEditingState();

  // Sends the input action "TextInputAction." + |action|.
  void PerformAction(std::string_view action);

 private:
  // The selection ordered, by value: the caller goes on to overwrite both positions.
  std::pair<int64_t, int64_t> Selection() const {
    return std::minmax(selection_base_, selection_extent_);
  }
  void SetCaret(int64_t p) { selection_base_ = selection_extent_ = p; }
  void Erase(int64_t from, int64_t to);
  int64_t Length() const { return static_cast<int64_t>(word_.size()); }

  EditingStateSink* sink_;
  std::u32string word_;
  int64_t selection_base_ = 0;
  int64_t selection_extent_ = 0;
  // Reused for every outgoing state so a keystroke does not allocate a text-sized buffer.
  EditingState sent_;
};

}  // namespace flutter

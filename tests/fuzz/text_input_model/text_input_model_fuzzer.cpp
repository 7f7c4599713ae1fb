// The text editing model (tarnex/builtin/text_input_model.hpp) against a deliberately
// simple reference written here: a vector of code points and two positions. Arbitrary
// sequences of edits (client states with any bytes and offsets, states with any code
// points, characters and pastes, moves with each modifier, deletions, select all, copy,
// cut) go to both; after every step they must agree on the text, both positions and every
// state sent (UTF-8 text, UTF-16 offsets), and the positions must lie inside the text.
//
// The reference follows the behaviour the model's unit tests fix: plain Left/Right with a
// selection collapse it to the extent; word moves start from the base; Shift+Home/End move
// the base; word modifiers on Home/End act as plain; Delete ignores modifiers; a
// selection removed by an edit is sent once more before the edit's own state.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnex/builtin/text_input_model.hpp"
#include "tarnex/internal/unicode/utf8.hpp"
#include "tests/fuzz/support/check.hpp"
#include "tests/fuzz/support/reference_json.hpp"

namespace tarnex::fuzz {
namespace {

using flutter::EditingModifier;
using flutter::TextInputModel;

// One state as the client receives it: the text in UTF-8 and the offsets in UTF-16 units, not in
// the code point positions that Reference works with.
struct Sent {
  std::string text;
  int64_t base = 0;
  int64_t extent = 0;
  bool operator==(const Sent&) const = default;
};

// Keeps the states in the order they were sent and does not clear them, so after a step it holds
// the whole history of the run for Compare.
class RecordingSink : public flutter::EditingStateSink {
 public:
  void UpdateEditingState(const flutter::EditingState& state) override {
    sent.push_back({state.text, state.selection_base, state.selection_extent});
  }
  void PerformAction(std::string_view action) override { actions.emplace_back(action); }
  std::vector<Sent> sent;
  std::vector<std::string> actions;
};

// The members of Unicode's White_Space property. U+200B and U+FEFF, which CodePoint also offers,
// are not among them and so count as part of a word.
bool IsSpace(char32_t c) {
  static const char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                         0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                         0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                         0x2029, 0x202F, 0x205F, 0x3000};
  return std::find(std::begin(kWhiteSpace), std::end(kWhiteSpace), c) != std::end(kWhiteSpace);
}

bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

std::string Utf8(const std::u32string& cps) {
  std::string out;
  for (char32_t c : cps) {
    // c is a copy, so the text keeps its odd code point and only the encoded form shows U+FFFD:
    // 0x110000 goes out as EF BF BD.
    if (!IsScalar(c)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  return out;
}

// Each well-formed sequence is its code point; every other byte is one U+FFFD.
std::u32string Decode(std::string_view bytes) {
  std::u32string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    // The lead byte only proposes a length; IsUTF8 then decides whether the bytes bear it out. For
    // E2 80 41 the proposal of 3 fails, so E2 and 80 become one U+FFFD each and 41 is read as A. A
    // sequence cut off by the end of the input fails in the same way.
    const size_t n = b0 < 0x80                  ? 1
                     : b0 >= 0xC2 && b0 <= 0xDF ? 2
                     : b0 >= 0xE0 && b0 <= 0xEF ? 3
                     : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                : 0;
    if (n == 0 || !IsUTF8(bytes.substr(i, n)) || i + n > bytes.size()) {
      out += char32_t{0xFFFD};
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
    char32_t c = n == 1 ? b0 : b0 & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

// Surrogates and values above 0x10FFFF count as one unit, which agrees with the single U+FFFD that
// Utf8 writes for them.
int64_t Units(char32_t c) { return c >= 0x10000 && c <= 0x10FFFF ? 2 : 1; }

// Holds positions as code point indexes from 0 to Length(), with base equal to extent for a plain
// caret. SetClient and Set only replace the state; the edits and moves record what the model
// should have sent, so the number of Send calls in a method is part of the expected behaviour.
class Reference {
 public:
  std::u32string text;
  int64_t base = 0;
  int64_t extent = 0;
  std::vector<Sent> sent;

  int64_t Length() const { return static_cast<int64_t>(text.size()); }
  bool Selected() const { return base != extent; }
  int64_t Clamp(int64_t p) const { return std::clamp<int64_t>(p, 0, Length()); }

  // Needs p within the text, since it indexes up to p. In "a", U+1F600, "b", position 2 is offset
  // 3.
  int64_t ToUnits(int64_t p) const {
    int64_t u = 0;
    for (int64_t i = 0; i < p; ++i) u += Units(text[static_cast<size_t>(i)]);
    return u;
  }
  // The position of UTF-16 offset |u|; inside a surrogate pair it is the pair's start.
  int64_t FromUnits(int64_t u) const {
    // With "a", U+1F600, "b", offset 2 stops at position 1, where the count jumps from 1 to 3, and
    // offset 3 gives position 2. A negative offset stops at 0, and one past the end gives
    // Length().
    int64_t p = 0;
    for (int64_t seen = 0; p < Length(); ++p) {
      seen += Units(text[static_cast<size_t>(p)]);
      if (seen > u) break;
    }
    return p;
  }

  void Send() { sent.push_back({Utf8(text), ToUnits(base), ToUnits(extent)}); }
  void Caret(int64_t p) { base = extent = p; }

  // Skips the spaces before p first and then the word, so in "foo bar  " position 9 goes to 4.
  // WordEnd mirrors this: position 3 in the same text goes to 7.
  int64_t WordStart(int64_t p) const {
    while (p > 0 && IsSpace(text[static_cast<size_t>(p - 1)])) --p;
    while (p > 0 && !IsSpace(text[static_cast<size_t>(p - 1)])) --p;
    return p;
  }
  int64_t WordEnd(int64_t p) const {
    while (p < Length() && IsSpace(text[static_cast<size_t>(p)])) ++p;
    while (p < Length() && !IsSpace(text[static_cast<size_t>(p)])) ++p;
    return p;
  }

  void SetClient(std::string_view bytes, int64_t b, int64_t e) {
    // The text has to be replaced first, because both offsets are measured in the new one.
    text = Decode(bytes);
    base = FromUnits(b);
    extent = FromUnits(e);
  }
  // Unlike SetClient, this takes code point positions and clamps them. Code points that are not
  // scalar values stay in the text as they are.
  void Set(std::u32string word, int64_t b, int64_t e) {
    text = std::move(word);
    base = Clamp(b);
    extent = Clamp(e);
  }
  std::string SelectedText() const {
    const auto [lo, hi] = std::minmax(base, extent);
    return Utf8(text.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)));
  }
  // Sends a state of its own when it removes something and returns whether it did, so callers know
  // that one is already recorded.
  bool RemoveSelection() {
    if (!Selected()) return false;
    // std::minmax returns references, so lo and hi are base and extent themselves. They must not
    // be read after Caret has changed those, and Caret must take its argument by value.
    const auto [lo, hi] = std::minmax(base, extent);
    text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    Caret(lo);
    Send();
    return true;
  }
  // Replacing a selection records two states, one for the removal and one for the insertion. An
  // empty paste still records one.
  void Add(const std::u32string& cs) {
    RemoveSelection();
    text.insert(static_cast<size_t>(base), cs);
    Caret(base + static_cast<int64_t>(cs.size()));
    Send();
  }
  void Home(EditingModifier m) {
    if (m == flutter::modsIsShift) {
      base = 0;
    } else {
      Caret(0);
    }
    Send();
  }
  void End(EditingModifier m) {
    if (m == flutter::modsIsShift) {
      base = Length();
    } else {
      Caret(Length());
    }
    Send();
  }
  void Left(EditingModifier m) {
    if (m == flutter::modsIsWordModifierShift) {
      extent = WordStart(extent);
    } else if (m == flutter::modsIsWordModifier) {
      Caret(WordStart(base));
    } else if (m == flutter::modsIsShift) {
      extent = std::max<int64_t>(extent - 1, 0);
    } else if (Selected()) {
      base = extent;
    } else {
      Caret(std::max<int64_t>(base - 1, 0));
    }
    // Reached from all the branches, so a move that is already stopped at the start of the text is
    // still sent.
    Send();
  }
  void Right(EditingModifier m) {
    if (m == flutter::modsIsWordModifierShift) {
      extent = WordEnd(extent);
    } else if (m == flutter::modsIsWordModifier) {
      Caret(WordEnd(base));
    } else if (m == flutter::modsIsShift) {
      extent = std::min(extent + 1, Length());
    } else if (Selected()) {
      base = extent;
    } else {
      Caret(std::min(base + 1, Length()));
    }
    Send();
  }
  void SelectAll() {
    base = 0;
    extent = Length();
    Send();
  }
  void Delete() {
    // The removal has recorded a state already, so a deleted selection gives two equal ones in a
    // row.
    if (RemoveSelection()) return Send();
    // At the end of the text nothing is removed and nothing is sent.
    if (base == Length()) return;
    text.erase(static_cast<size_t>(base), 1);
    Send();
  }
  void Backspace(EditingModifier m) {
    if (RemoveSelection()) return Send();
    if (base == 0) return;
    // Only the plain word modifier deletes a word; with Shift added, a single code point goes. The
    // erase below needs the old base, so the caret moves after it.
    const int64_t from = m == flutter::modsIsWordModifier ? WordStart(base) : base - 1;
    text.erase(static_cast<size_t>(from), static_cast<size_t>(base - from));
    Caret(from);
    Send();
  }
};

// Offsets near the text most of the time, any 64-bit value sometimes.
int64_t Offset(FuzzedDataProvider& in) {
  // The narrow range reaches beyond both ends of a short text: a client state has at most 24
  // bytes.
  return in.ConsumeBool() ? in.ConsumeIntegral<int64_t>()
                          : in.ConsumeIntegralInRange<int64_t>(-2, 40);
}

char32_t CodePoint(FuzzedDataProvider& in) {
  // Values from both sides of the distinctions made above: spaces and near-spaces, the edges of
  // the surrogate range, 0xFFFF and 0x10000 where Units changes from 1 to 2, and the first value
  // past 0x10FFFF.
  static const char32_t kInteresting[] = {U'a',   U'Z',    U' ',     U'\n',    U'\t',     0x00,
                                          0xA0,   0x3000,  0x2028,   0xE9,     0xFFFD,    0xFEFF,
                                          0x200B, 0xD800,  0xDBFF,   0xDC00,   0xDFFF,    0x1F600,
                                          0xFFFF, 0x10000, 0x10FFFF, 0x110000, 0xFFFFFFFF};
  return in.ConsumeBool() ? in.PickValueInArray(kInteresting) : in.ConsumeIntegral<char32_t>();
}

std::u32string CodePoints(FuzzedDataProvider& in) {
  std::u32string out(in.ConsumeIntegralInRange<size_t>(0, 12), U'\0');
  for (char32_t& c : out) c = CodePoint(in);
  return out;
}

EditingModifier Mods(FuzzedDataProvider& in) {
  return in.PickValueInArray({flutter::modsNone, flutter::modsIsShift, flutter::modsIsWordModifier,
                              flutter::modsIsWordModifierShift});
}

// Failure messages are built only on failure: this runs after every step.
void Compare(const TextInputModel& model, const RecordingSink& sink, const Reference& ref,
             const std::string& step) {
  // Both the length and the positions are in code points here; only the sent states use UTF-16
  // offsets.
  const int64_t n = static_cast<int64_t>(model.Word().size());
  if (model.SelectionBase() < 0 || model.SelectionBase() > n || model.SelectionExtent() < 0 ||
      model.SelectionExtent() > n) {
    Fail(step + ": a position outside the text");
  }
  if (model.Word() != ref.text) Fail(step + ": the texts differ", Utf8(model.Word()));
  if (model.SelectionBase() != ref.base || model.SelectionExtent() != ref.extent) {
    Fail(step + ": positions " + std::to_string(model.SelectionBase()) + ".." +
             std::to_string(model.SelectionExtent()) + ", reference " + std::to_string(ref.base) +
             ".." + std::to_string(ref.extent),
         Utf8(ref.text));
  }
  // The counts are compared first, because the loop below indexes both lists by the reference's
  // count.
  if (sink.sent.size() != ref.sent.size()) {
    Fail(step + ": " + std::to_string(sink.sent.size()) + " states sent, reference " +
         std::to_string(ref.sent.size()));
  }
  // Goes over the whole history after each step, which stays small: at most 64 steps with no more
  // than two states each.
  for (size_t i = 0; i < ref.sent.size(); ++i) {
    const Sent& a = sink.sent[i];
    const Sent& b = ref.sent[i];
    if (a == b) continue;
    Fail(step + ": state " + std::to_string(i) + " sent as " + std::to_string(a.base) + ".." +
             std::to_string(a.extent) + ", reference " + std::to_string(b.base) + ".." +
             std::to_string(b.extent),
         a.text + " | " + b.text);
  }
}

}  // namespace
}  // namespace tarnex::fuzz

// Builds a new model, sink and reference for each input, so a failure depends on that input alone.
// A step draws its arguments once, describes itself, and gives the same values to the model and
// then to the reference before Compare looks at them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnex::fuzz;
  FuzzedDataProvider in(data, size);
  RecordingSink sink;
  TextInputModel model(sink);
  Reference ref;
  for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
    std::string step;
    switch (in.ConsumeIntegralInRange<int>(0, 12)) {
      case 0: {
        const std::string bytes = in.ConsumeRandomLengthString(24);
        const int64_t b = Offset(in);
        const int64_t e = Offset(in);
        step = "SetClientState(" + Printable(bytes) + ", " + std::to_string(b) + ", " +
               std::to_string(e) + ")";
        model.SetClientState(bytes, b, e);
        ref.SetClient(bytes, b, e);
        break;
      }
      case 1: {
        const std::u32string word = CodePoints(in);
        const int64_t b = Offset(in);
        const int64_t e = Offset(in);
        step = "SetState(" + std::to_string(word.size()) + " code points)";
        model.SetState(word, b, e);
        ref.Set(word, b, e);
        break;
      }
      case 2: {
        const std::u32string c(1, CodePoint(in));
        step = "AddChar(U+" + std::to_string(static_cast<uint32_t>(c[0])) + ")";
        model.AddChar(c);
        ref.Add(c);
        break;
      }
      case 3: {  // a paste: any bytes off the clipboard
        const std::string bytes = in.ConsumeRandomLengthString(16);
        step = "paste(" + Printable(bytes) + ")";
        // The model's text goes through the library's decoder and the reference's through Decode,
        // so this step also compares the two decoders on malformed bytes.
        model.AddChar(flutter::unicode::DecodeUTF8(bytes));
        ref.Add(Decode(bytes));
        break;
      }
      case 4: {
        const EditingModifier m = Mods(in);
        step = "MoveCursorHome(" + std::to_string(m) + ")";
        model.MoveCursorHome(m);
        ref.Home(m);
        break;
      }
      case 5: {
        const EditingModifier m = Mods(in);
        step = "MoveCursorEnd(" + std::to_string(m) + ")";
        model.MoveCursorEnd(m);
        ref.End(m);
        break;
      }
      case 6: {
        const EditingModifier m = Mods(in);
        step = "MoveCursorLeft(" + std::to_string(m) + ")";
        model.MoveCursorLeft(m);
        ref.Left(m);
        break;
      }
      case 7: {
        const EditingModifier m = Mods(in);
        step = "MoveCursorRight(" + std::to_string(m) + ")";
        model.MoveCursorRight(m);
        ref.Right(m);
        break;
      }
      case 8: {
        const EditingModifier m = Mods(in);
        step = "Backspace(" + std::to_string(m) + ")";
        model.Backspace(m);
        ref.Backspace(m);
        break;
      }
      case 9:
        step = "Delete";
        // The modifier goes to the model alone; if it changed anything, the two would differ.
        model.Delete(Mods(in));
        ref.Delete();
        break;
      case 10:
        step = "SelectAll";
        model.SelectAll();
        ref.SelectAll();
        break;
      case 11: {  // copy, and cut when asked
        const bool cut = in.ConsumeBool();
        step = cut ? "cut" : "copy";
        // The selection is read before a cut removes it. A copy records no state in the reference,
        // so one sent by the model would show up as a different count.
        const auto selected = model.GetSelectedText();
        Require(selected.text == ref.SelectedText(), step + ": the selected text differs",
                selected.text);
        Require(selected.start == std::min(ref.base, ref.extent) &&
                    selected.end == std::max(ref.base, ref.extent),
                step + ": the selected range differs");
        if (cut) {
          // Selected() has to be asked before the reference removes its own selection, which makes
          // it false.
          Require(model.RemoveSelectedText() == ref.Selected(), "cut: removal reported wrongly");
          ref.RemoveSelection();
        }
        break;
      }
      case 12:
        step = "UpdateEditingState";
        model.UpdateEditingState();
        // States set by the first two cases are not recorded there, so this step is one way their
        // offsets come to be checked.
        ref.Send();
        break;
    }
    Compare(model, sink, ref, "step " + std::to_string(steps) + " " + step);
  }
  return 0;
}

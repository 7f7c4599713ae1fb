// Host-side cost of one keystroke in a text field as its text grows: the model's edit and the
// encoding of the whole state that goes out after it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "tarnex/textinput_model.hpp"

namespace flutter {
namespace {

// Words in several scripts with an emoji now and then, so every UTF-8 length and surrogate
// pairs on the wire take part.
std::u32string sampleText(size_t n) {
  const std::u32string pattern =
      U"lorem ipsum h\u00E9llo \u043C\u0438\u0440 \u65E5\u672C \U0001F600 ";
  std::u32string text;
  text.reserve(n);
  while (text.size() < n) text += pattern;
  text.resize(n);
  return text;
}

// Takes each sent state and does nothing more with it: the model's share of a keystroke. The
// plugin's sink (JSON encoding and the hand-over to the engine) is measured by registering the
// same keystrokes with it in place of this one.
class discardingSink : public editingStateSink {
 public:
  void updateEditingState(const editingState& state) override {
    benchmark::DoNotOptimize(state.text.data());
    benchmark::DoNotOptimize(state.selectionExtent);
  }
  void performAction(std::string_view action) override { benchmark::DoNotOptimize(action.data()); }
};

using keystroke = void (*)(textinputModel&);

// One keystroke per iteration in the middle of a text of n code points, |first| and |second| by
// turns so that the text keeps its length (or grows by one at most). |sink| gets every state.
void BM_Keystroke(benchmark::State& state, editingStateSink* sink, keystroke first,
                  keystroke second) {
  const auto n = static_cast<int64_t>(state.range(0));
  textinputModel model(*sink);
  model.setState(sampleText(static_cast<size_t>(n)), n / 2, n / 2);
  bool odd = false;
  for (auto _ : state) {
    (odd ? second : first)(model);
    odd = !odd;
  }
  state.SetComplexityN(n);
}

void typeX(textinputModel& m) { m.addChar(U"x"); }
void backspace(textinputModel& m) { m.Backspace(modsNone); }
void left(textinputModel& m) { m.MoveCursorLeft(modsNone); }
void right(textinputModel& m) { m.MoveCursorRight(modsNone); }

void textSizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {10, 1'000, 100'000, 1'000'000}) b->Arg(n);
  b->Complexity(benchmark::oN);
}

discardingSink modelOnly;

// An edit: the text changes and goes out.
BENCHMARK_CAPTURE(BM_Keystroke, ModelTypeOrBackspace, &modelOnly, typeX, backspace)
    ->Apply(textSizes);
// A caret move: no edit, only the state goes out.
BENCHMARK_CAPTURE(BM_Keystroke, ModelLeftOrRight, &modelOnly, left, right)->Apply(textSizes);

}  // namespace
}  // namespace flutter

// Host-side cost of one Keystroke in a text field as its text grows: the model's edit alone,
// then the whole Keystroke through the text input plugin (key dispatch, edit, JSON encoding
// of the state and the hand-over to the engine).
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "standin/standin.hpp"
#include "tarnex/builtin/navigation_plugin.hpp"
#include "tarnex/builtin/text_input_model.hpp"
#include "tarnex/builtin/text_input_plugin.hpp"
#include "tarnex/embedder/embedder.hpp"
#include "tarnex/shell/messenger.hpp"
#include "tests/support/windowless_engine.hpp"

namespace flutter {
namespace {

// Words in several scripts with an emoji now and then, so every UTF-8 length and surrogate
// pairs on the wire take part.
std::u32string SampleText(size_t n) {
  const std::u32string pattern =
      U"lorem ipsum h\u00E9llo \u043C\u0438\u0440 \u65E5\u672C \U0001F600 ";
  std::u32string text;
  text.reserve(n);
  while (text.size() < n) text += pattern;
  text.resize(n);
  return text;
}

// Takes each sent state and does nothing more with it: the model's share of a Keystroke.
class DiscardingSink : public EditingStateSink {
 public:
  void UpdateEditingState(const EditingState& state) override {
    benchmark::DoNotOptimize(state.text.data());
    benchmark::DoNotOptimize(state.selection_extent);
  }
  void PerformAction(std::string_view action) override { benchmark::DoNotOptimize(action.data()); }
};

using Keystroke = void (*)(TextInputModel&);

// One Keystroke per iteration in the middle of a text of n code points, |first| and |second| by
// turns so that the text keeps its length (or grows by one at most). |sink| gets every state.
void BM_Keystroke(benchmark::State& state, EditingStateSink* sink, Keystroke first,
                  Keystroke second) {
  const auto n = static_cast<int64_t>(state.range(0));
  TextInputModel model(*sink);
  model.SetState(SampleText(static_cast<size_t>(n)), n / 2, n / 2);
  bool odd = false;
  for (auto _ : state) {
    (odd ? second : first)(model);
    odd = !odd;
  }
  state.SetComplexityN(n);
}

void TypeX(TextInputModel& m) { m.AddChar(U"x"); }
void Backspace(TextInputModel& m) { m.Backspace(modsNone); }
void Left(TextInputModel& m) { m.MoveCursorLeft(modsNone); }
void Right(TextInputModel& m) { m.MoveCursorRight(modsNone); }

void TextSizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {10, 1'000, 100'000, 1'000'000}) b->Arg(n);
  b->Complexity(benchmark::oN);
}

DiscardingSink model_only;

// An edit: the text changes and goes out.
BENCHMARK_CAPTURE(BM_Keystroke, ModelTypeOrBackspace, &model_only, TypeX, Backspace)
    ->Apply(TextSizes);
// A caret move: no edit, only the state goes out.
BENCHMARK_CAPTURE(BM_Keystroke, ModelLeftOrRight, &model_only, Left, Right)->Apply(TextSizes);

// The whole Keystroke
// ------------------
// The plugin gets the same keystrokes through its window callbacks, as GLFW delivers them,
// and sends each state through a messenger: one that only copies the bytes (the least any
// hand-over costs), and the real messenger and engine binding on the stand-in engine.

using PluginKeystroke = void (*)(TextInputPlugin&);

void TypeXKey(TextInputPlugin& p) { p.GlfwCharCallback(nullptr, 'x'); }
void BackspaceKey(TextInputPlugin& p) {
  p.GlfwKeyCallback(nullptr, GLFW_KEY_BACKSPACE, 0, GLFW_PRESS, 0);
}
void LeftKey(TextInputPlugin& p) { p.GlfwKeyCallback(nullptr, GLFW_KEY_LEFT, 0, GLFW_PRESS, 0); }
void RightKey(TextInputPlugin& p) { p.GlfwKeyCallback(nullptr, GLFW_KEY_RIGHT, 0, GLFW_PRESS, 0); }

class DiscardingSender final : public plugin::ResponseSender {
 public:
  void Send(Bytes) override {}
};

class CopyingMessenger final : public plugin::BinaryMessenger {
 public:
  Result<std::optional<Bytes>> Send(const std::string&, const Bytes& message) override {
    copy_.assign(message.begin(), message.end());
    benchmark::DoNotOptimize(copy_.data());
    return {};
  }
  void SetChannelHandler(const std::string&, plugin::ChannelHandlerFunc handler) override {
    text_input_handler_ = std::move(handler);
  }
  const plugin::ChannelHandlerFunc& TextInputHandler() const { return text_input_handler_; }
  bool ready() const { return true; }
  void KeepBounded(benchmark::State&) {}

 private:
  Bytes copy_;
  plugin::ChannelHandlerFunc text_input_handler_;
};

// The real messenger on a running stand-in engine. The stand-in keeps a copy of every
// message it is sent, so it is restarted, off the clock, whenever it holds 256 MiB.
class EngineMessenger final : public plugin::BinaryMessenger {
 public:
  EngineMessenger() {
    standin::Reset();
    tarnex::testing::SetWindowlessGLCallbacks(*engine_);
    engine_->PlatfromMessage = [this](embedder::PlatformMessage& m) {
      messenger_->HandlePlatformMessage(m);
    };
    ok_ = engine_->Run(&cell_, {""}) == embedder::ResultSuccess;
  }
  ~EngineMessenger() override {
    if (ok_) (void)engine_->Shutdown();
    standin::Reset();
  }

  Result<std::optional<Bytes>> Send(const std::string& channel, const Bytes& message) override {
    held_ += message.size();
    return messenger_->Send(channel, message);
  }
  void SetChannelHandler(const std::string& channel, plugin::ChannelHandlerFunc handler) override {
    text_input_handler_ = handler;
    messenger_->SetChannelHandler(channel, std::move(handler));
  }
  const plugin::ChannelHandlerFunc& TextInputHandler() const { return text_input_handler_; }
  bool ready() const { return ok_; }

  void KeepBounded(benchmark::State& state) {
    if (held_ < (size_t{256} << 20)) return;
    state.PauseTiming();
    (void)engine_->Shutdown();
    standin::Reset();
    ok_ = engine_->Run(&cell_, {""}) == embedder::ResultSuccess;
    held_ = 0;
    state.ResumeTiming();
  }

 private:
  std::shared_ptr<embedder::FlutterEngine> engine_ = embedder::NewFlutterEngine();
  embedder::FlutterEngine* cell_ = engine_.get();
  std::unique_ptr<Messenger> messenger_ = NewMessenger(*engine_);
  plugin::ChannelHandlerFunc text_input_handler_;
  bool ok_ = false;
  size_t held_ = 0;
};

// One Keystroke per iteration in the middle of a text of n code points, by turns as above.
template <class Messenger>
void PluginKeystrokes(benchmark::State& state, PluginKeystroke first, PluginKeystroke second) {
  const auto n = static_cast<int64_t>(state.range(0));
  Messenger m;
  if (!m.ready()) {
    state.SkipWithError("the stand-in engine did not start");
    return;
  }
  NavigationPlugin navigation;
  Desktop desktop;
  TextInputPlugin plugin{navigation, desktop};
  (void)plugin.InitPlugin(m);
  (void)plugin.InitPluginGLFW(nullptr);
  // A client as the framework makes one; its answer is not needed.
  const std::string set_client = R"({"method":"TextInput.setClient","args":[1,{}]})";
  (void)m.TextInputHandler()(Bytes(set_client.begin(), set_client.end()),
                             std::make_shared<DiscardingSender>());
  plugin.Model().SetState(SampleText(static_cast<size_t>(n)), n / 2, n / 2);
  bool odd = false;
  for (auto _ : state) {
    (odd ? second : first)(plugin);
    odd = !odd;
    m.KeepBounded(state);
  }
  state.SetComplexityN(n);
}

void BM_PluginToCopy(benchmark::State& state, PluginKeystroke first, PluginKeystroke second) {
  PluginKeystrokes<CopyingMessenger>(state, first, second);
}
void BM_PluginToEngine(benchmark::State& state, PluginKeystroke first, PluginKeystroke second) {
  PluginKeystrokes<EngineMessenger>(state, first, second);
}

BENCHMARK_CAPTURE(BM_PluginToCopy, TypeOrBackspace, TypeXKey, BackspaceKey)->Apply(TextSizes);
BENCHMARK_CAPTURE(BM_PluginToCopy, LeftOrRight, LeftKey, RightKey)->Apply(TextSizes);
BENCHMARK_CAPTURE(BM_PluginToEngine, TypeOrBackspace, TypeXKey, BackspaceKey)->Apply(TextSizes);
BENCHMARK_CAPTURE(BM_PluginToEngine, LeftOrRight, LeftKey, RightKey)->Apply(TextSizes);

}  // namespace
}  // namespace flutter

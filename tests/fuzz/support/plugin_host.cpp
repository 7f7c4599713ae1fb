#include "tests/fuzz/support/plugin_host.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "tarnex/builtin/platform_plugin.hpp"
#include "tarnex/builtin/text_input_plugin.hpp"
#include "tarnex/embedder/engine_library.hpp"
#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tarnex/shell/process.hpp"
#include "tests/fuzz/support/check.hpp"
#include "tests/fuzz/support/reference_json.hpp"

namespace tarnex::fuzz {
namespace {

// GLFW checks that a window handle is not null before it finds that it is not initialised;
// this one is never looked at.
GLFWwindow* NoWindow() {
  static char placeholder;
  return reinterpret_cast<GLFWwindow*>(&placeholder);
}

// The one binding record of the process: the registry keeps each record for ever.
flutter::embedder::FlutterEngine& EngineRecord() {
  static std::shared_ptr<flutter::embedder::FlutterEngine> record = [] {
    auto r = flutter::embedder::NewFlutterEngine();
    static char engine_handle;
    r->Engine = &engine_handle;
    return r;
  }();
  return *record;
}

// Counts what the queues were handed, so that Settle sleeps until something arrives
// instead of polling: the answers of asynchronous handlers come from other threads.
struct Arrivals {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t count = 0;

  void Note() {
    {
      std::lock_guard lock(mu);
      ++count;
    }
    cv.notify_all();
  }
};

Arrivals& QueuedWork() {
  static Arrivals* arrivals = new Arrivals();  // never destroyed: threads may still post
  return *arrivals;
}

// The window-task queues the platform plugin and the clipboard reader are given: one that
// Pump drains, and one closed, as after the main loop has ended. Process-wide, like the
// application's: the plugins keep the last one they were given.
struct WindowQueues {
  flutter::tasker::Tasker open{[] { QueuedWork().Note(); }};
  flutter::tasker::Tasker closed;
};

WindowQueues& Queues() {
  static WindowQueues* queues = [] {
    auto* q = new WindowQueues();
    q->closed.Close();
    return q;
  }();
  return *queues;
}

bool IsMethodChannel(const std::string& channel) {
  return channel == "flutter/platform" || channel == "flutter/textinput" ||
         channel == "flutter/navigation";
}

std::string Text(const flutter::Bytes& b) { return std::string(b.begin(), b.end()); }

flutter::Bytes Bytes(std::string_view s) { return flutter::Bytes(s.begin(), s.end()); }

// When standard output goes to /dev/null (libFuzzer's -close_fd_mask=1), the log lines are
// dropped inside the process: the refusals of malformed messages log a line each, and its
// write(2) took a tenth of a channels input's time. Left alone when output goes anywhere
// else, as when an input is replayed by hand.
void DropLogLinesIfDiscarded() {
  struct stat out {};
  struct stat null {};
  if (fstat(STDOUT_FILENO, &out) != 0 || stat("/dev/null", &null) != 0) return;
  if (!S_ISCHR(out.st_mode) || out.st_rdev != null.st_rdev) return;
  cookie_io_functions_t sink{};
  sink.write = [](void*, const char*, size_t size) { return static_cast<ssize_t>(size); };
  if (FILE* discard = fopencookie(nullptr, "w", sink)) stdout = discard;
}

}  // namespace

// The messenger with the process's plugins on it, made once: making it and the plugins'
// channels for every input took a fifth of each input's time. Every input ends with all
// its messages answered (Settle), so nothing of one input is pending in the next.
flutter::Messenger& SharedMessenger() {
  static flutter::Messenger* messenger = [] {
    DropLogLinesIfDiscarded();
    // The fake engine, as an application loads the engine: from beside the executable.
    const flutter::Error load_err = flutter::embedder::LoadEngine();
    Require(!load_err, "no engine to load: " + load_err.Text());
    auto* m = flutter::NewMessenger(EngineRecord(), [] { QueuedWork().Note(); }).release();
    // As the application does it: each plugin, then its window part.
    for (flutter::Plugin* p : flutter::Process::Get().Builtins().List()) {
      Require(!p->InitPlugin(*m), "a plugin failed to initialise");
      if (auto* with_window = dynamic_cast<flutter::PluginGLFW*>(p)) {
        Require(!with_window->InitPluginGLFW(NoWindow()), "a plugin failed to take the window");
      }
    }
    return m;
  }();
  return *messenger;
}

PluginHost::PluginHost(const HostSettings& settings)
    : plugins_(flutter::Process::Get().Builtins()),
      messenger_(&SharedMessenger()),
      main_thread_(settings.main_loop_running ? &Queues().open : &Queues().closed) {
  ResetFakeEngine(static_cast<FlutterEngine>(EngineRecord().Engine));
  // What the plugins keep between inputs is set back.
  plugins_.SetKeyboardLayout(settings.keyboard_layout);
  for (flutter::Plugin* p : plugins_.List()) {
    if (auto* platform = dynamic_cast<flutter::PlatformPlugin*>(p)) {
      platform->SetPopBehavior(settings.pop_behavior);
    }
    if (auto* text_input = dynamic_cast<flutter::TextInputPlugin*>(p)) {
      text_input->Model().SetState({}, 0, 0);
    }
  }
  plugins_.SetMainThreadQueue(main_thread_);
  // No client, as in a fresh process; the call is handled at once and sends nothing.
  Deliver("flutter/textinput", Bytes(R"({"method":"TextInput.clearClient","args":null})"), false);
}

PluginHost::~PluginHost() { Settle(); }

void PluginHost::Deliver(const std::string& channel, const flutter::Bytes& message,
                         bool expects_reply) {
  flutter::embedder::PlatformMessage m;
  m.Channel = channel;
  m.Message = message;
  m.ResponseHandle = expects_reply ? next_handle_++ : 0;
  if (expects_reply) waiting_[m.ResponseHandle] = channel;
  messenger_->HandlePlatformMessage(m);
}

void PluginHost::Key(int key, int scancode, int action, int mods) {
  plugins_.KeyCallback(NoWindow(), key, scancode, action, mods);
}

void PluginHost::Char(unsigned int codepoint) { plugins_.CharCallback(NoWindow(), codepoint); }

void PluginHost::Iconify(bool iconified) { plugins_.IconifyCallback(NoWindow(), iconified); }

void PluginHost::Pump() {
  main_thread_->ExecuteTasks();
  messenger_->EngineTasker().ExecuteTasks();
}

void PluginHost::Settle() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Arrivals& arrivals = QueuedWork();
  for (;;) {
    uint64_t seen = 0;
    {
      std::lock_guard lock(arrivals.mu);
      seen = arrivals.count;
    }
    Pump();
    // Each answer checked before was to a handle that no longer waits.
    const size_t answered = FakeEngineAnswerCount();
    if (answered >= answers_checked_ + waiting_.size()) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      Fail("a message still has no answer after 10 s (" + std::to_string(answered) + " of " +
           std::to_string(answers_checked_ + waiting_.size()) + ")");
    }
    // Whatever was queued after |seen| has been read is drained by the next Pump; an
    // answer sent to the engine without a queue is seen within the millisecond.
    std::unique_lock lock(arrivals.mu);
    arrivals.cv.wait_for(lock, std::chrono::milliseconds(1),
                         [&] { return arrivals.count != seen; });
  }
  Pump();  // a second answer would be out by now
  const std::vector<EngineAnswer> answers = FakeEngineAnswers(answers_checked_);

  // Only what came since the last Settle: what came before it was checked then, and a
  // second answer to a handle finds it no longer waiting.
  const flutter::plugin::JSONMethodCodec codec;
  for (const EngineAnswer& a : answers) {
    Require(a.known_engine, "an answer to another engine");
    Require(a.on_platform_thread, "an answer off the platform thread");
    auto it = waiting_.find(a.handle);
    Require(it != waiting_.end(),
            "an answer to a handle answered already or never given: " + std::to_string(a.handle));
    const std::string channel = std::move(it->second);
    waiting_.erase(it);
    if (a.data.empty() || !IsMethodChannel(channel)) continue;
    const std::string text = Text(a.data);
    const std::string problem = WireProblem(text);
    if (!problem.empty()) Fail("an answer on " + channel + " with " + problem, text);
    auto [result, err] = codec.DecodeEnvelope(a.data);
    Require(!err || err.As<flutter::plugin::FlutterError>() != nullptr,
            "an answer on " + channel + " is no envelope", text);
  }
  answers_checked_ += answers.size();
  Require(waiting_.empty(), "a message was never answered on " +
                                (waiting_.empty() ? std::string() : waiting_.begin()->second));

  const std::vector<EngineMessage> messages = FakeEngineMessages(messages_checked_);
  for (const EngineMessage& m : messages) {
    Require(!m.with_response_handle, "the host asked for a reply");
    if (m.channel == "flutter/lifecycle") continue;  // plain text
    const std::string text = Text(m.data);
    const std::string problem = WireProblem(text);
    if (!problem.empty()) Fail("the host sent on " + m.channel + " " + problem, text);
  }
  messages_checked_ += messages.size();
}

}  // namespace tarnex::fuzz

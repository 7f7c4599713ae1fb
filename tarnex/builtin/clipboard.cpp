#include "tarnex/builtin/clipboard.hpp"

#include <GLFW/glfw3.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include "tarnex/builtin/x11_desktop.hpp"
#include "tarnex/builtin/x11_selection.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#endif

namespace flutter {
namespace {

// GLFW's read: immediate for text this process owns (GLFW keeps it) and on Windows.
Result<std::string> ReadWithGlfw(GLFWwindow* window) {
  // GLFW keeps the last error until it is read: drop a stale one so it is not taken for
  // this read's.
  glfwGetError(nullptr);
  // Copied before anything else touches the clipboard: GLFW's buffer is reused.
  if (const char* text = glfwGetClipboardString(window)) return {text, {}};
  const char* description = nullptr;
  glfwGetError(&description);
  return {{}, Error(description != nullptr ? description : "the clipboard holds no text")};
}

// GLFW reports a failure only through its error callback, as it always has here.
Error WriteWithGlfw(GLFWwindow* window, const std::string& text) {
  glfwSetClipboardString(window, text.c_str());
  return {};
}

}  // namespace

#ifdef _WIN32

struct ClipboardReader::State {};

ClipboardReader::~ClipboardReader() = default;
void ClipboardReader::SetMainThreadQueue(tasker::Tasker*) {}
void ClipboardReader::SetDesktop(x11::Desktop*) {}
void ClipboardReader::Read(GLFWwindow* window, Done done) { done(ReadWithGlfw(window)); }
Error ClipboardReader::Write(GLFWwindow* window, const std::string& text) {
  return WriteWithGlfw(window, text);
}

#else

// Touched by the main thread, except |reader| and |cancel|, which the waiter uses while
// it runs (|waiting|); the main thread leaves them alone meanwhile and joins the waiter
// before it touches them again. Shared with the waiter's hand-over to the main loop, which
// may run after the reader is gone.
struct ClipboardReader::State : std::enable_shared_from_this<State> {
  State() {
    if (pipe2(cancel, O_CLOEXEC | O_NONBLOCK) != 0) cancel[0] = cancel[1] = -1;
  }
  ~State() {
    for (int fd : cancel) {
      if (fd >= 0) close(fd);
    }
  }

  // Makes the reader for |display| unless there is one. Not while the waiter runs.
  Error Connect(Display* display) {
    if (reader != nullptr && reader->DisplayName() == DisplayString(display)) return {};
    auto [made, err] = x11::SelectionReader::Open(DisplayString(display));
    reader = std::move(made);
    return err;
  }

  // Stops the waiter, if one runs, and forgets the reads that wait for it.
  void Stop() {
    if (!waiting) return;
    if (cancel[1] >= 0) (void)!write(cancel[1], "x", 1);
    waiter.join();
    char drain[16];
    while (cancel[0] >= 0 && read(cancel[0], drain, sizeof(drain)) > 0) {
    }
    waiting = false;
    done.clear();
    reader.reset();  // it may still get the answer: a later read must not take it
  }

  // The waiter's answer, on the main thread.
  void Finish(uint64_t of_waiter, Result<std::string> text) {
    if (!waiting || of_waiter != generation) return;  // stopped meanwhile
    waiter.join();
    waiting = false;
    reader.reset();  // as in Stop: a fresh connection for the next read
    std::vector<Done> waiting_reads = std::move(done);
    done.clear();
    for (Done& d : waiting_reads) d(text);
  }

  // The read goes on past the budget on a thread of its own, until |deadline|.
  void Wait(std::chrono::steady_clock::time_point deadline, Done first) {
    waiting = true;
    done.push_back(std::move(first));
    waiter = std::thread([this, deadline, of_waiter = ++generation] {
      auto text = reader->Await(deadline, cancel[0]);
      if (!text) {
        if (std::chrono::steady_clock::now() < deadline) return;  // stopped
        text = Result<std::string>{{},
                                   Error("X11: the clipboard's owner did not answer within " +
                                         std::to_string(kClipboardReadBound.count()) + " ms")};
      }
      // The state outlives the reader for as long as the hand-over is queued.
      main_thread->Post([self = shared_from_this(), of_waiter, text = std::move(*text)] {
        self->Finish(of_waiter, text);
      });
    });
  }

  tasker::Tasker* main_thread = nullptr;
  x11::Desktop* desktop = nullptr;
  std::unique_ptr<x11::SelectionReader> reader;
  std::thread waiter;
  bool waiting = false;
  uint64_t generation = 0;  // of the last waiter started
  std::vector<Done> done;   // the reads that wait for the waiter's answer
  int cancel[2] = {-1, -1};
};

ClipboardReader::~ClipboardReader() { state_->Stop(); }

void ClipboardReader::SetMainThreadQueue(tasker::Tasker* main_thread) {
  state_->Stop();
  state_->main_thread = main_thread;
  // Connected now, while the engine starts, rather than by the first read. A failure
  // here is the first read's to report.
  if (main_thread != nullptr) {
    if (Display* display = glfwGetX11Display()) (void)state_->Connect(display);
  }
}

void ClipboardReader::SetDesktop(x11::Desktop* desktop) { state_->desktop = desktop; }

Error ClipboardReader::Write(GLFWwindow* window, const std::string& text) {
  if (state_->desktop == nullptr) return WriteWithGlfw(window, text);
  return state_->desktop->Own(text);
}

void ClipboardReader::Read(GLFWwindow* window, Done done) {
  State& s = *state_;
  Display* display = glfwGetX11Display();
  if (display == nullptr) {
    done(ReadWithGlfw(window));
    return;
  }
  if (s.waiting) {
    s.done.push_back(std::move(done));
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  // Every failure but an empty clipboard makes a fresh connection for the next read.
  auto fail = [&](Error err) {
    s.reader.reset();
    done({{}, std::move(err)});
  };
  if (s.desktop != nullptr) {
    auto [owner, err] = s.desktop->Owner();
    if (err) return done({{}, std::move(err)});
    if (owner == 0) return done({{}, Error(x11::kNoText)});
    if (s.desktop->OwnsClipboard()) return done({s.desktop->Text(), {}});
  }
  if (Error err = s.Connect(display)) return fail(err);
  if (Error err = s.reader->Request()) return fail(err);
  if (auto text = s.reader->Await(start + kClipboardLoopBudget)) {
    if (text->err && text->err.Text() != x11::kNoText) return fail(text->err);
    return done(std::move(*text));
  }
  if (s.main_thread == nullptr || s.main_thread->Closed()) {
    return fail(Error("X11: the clipboard's owner did not answer within " +
                      std::to_string(kClipboardLoopBudget.count()) +
                      " ms, and no main loop runs to wait longer"));
  }
  s.Wait(start + kClipboardReadBound, std::move(done));
}

#endif  // _WIN32

ClipboardReader::ClipboardReader() : state_(std::make_shared<State>()) {}

bool ClipboardReader::HoldsNoText(const Error& err) {
#ifdef _WIN32
  // GLFW's read there fails at once, only for want of text or an open clipboard.
  return static_cast<bool>(err);
#else
  return err && err.Text() == x11::kNoText;
#endif
}

}  // namespace flutter

// Clipboard reads in the real runner against owners that answer late, never, or on a
// loaded machine: a read (or a check for text) fails after its bound with a clear error,
// and the window keeps answering meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/runner_test.hpp"
#include "tests/support/wait.hpp"

namespace tarnex::testing {
namespace {

constexpr char kNeverAnswered[] =
    R"(["error","failed to get string from clipboard: X11: the clipboard's owner did not answer within 1000 ms",null])";

class ClipboardOwnerE2eTest : public RunnerE2eTest {
 protected:
  // Starts |argv| as a client of the test's display, its output in the bundle's folder.
  std::unique_ptr<Process> StartClient(const std::vector<std::string>& argv,
                                       const std::string& name) {
    ProcessOptions options;
    options.argv = argv;
    options.env = x_->ClientEnv();
    options.stdout_path = bundle_->Dir() + "/../" + name + ".txt";
    auto [process, err] = Process::Start(options);
    EXPECT_FALSE(err) << err.Text();
    return std::move(process);
  }

  // A client that owns the clipboard and answers a request for it with |text| after
  // |delay_ms|, or never when |delay_ms| is negative.
  void TakeClipboard(int delay_ms, const std::string& text = "") {
    std::vector<std::string> argv{TARNEX_LAGGING_OWNER};
    if (delay_ms >= 0) argv.insert(argv.end(), {std::to_string(delay_ms), text});
    owner_ = StartClient(argv, "owner");
    ASSERT_NE(owner_, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return owner_->Stdout() == "owner\n"; }));
  }

  // Sends a method call from the Dart side with |id| without waiting for the answer, and
  // waits until the runner has it.
  void SendCall(uint64_t id, const std::string& channel, const std::string& method,
                const std::string& args_json) {
    ASSERT_FALSE(
        SendFromDart(bundle_->ControlPath(),
                     DartMessage{channel, JsonMethodCall(method, args_json), {}, true, id}));
    ASSERT_NE(bundle_->Record().WaitFor([id](const Json& e) {
      return KindOf(e) == "deliver" && NumberMember(e, "id") == id;
    }),
              nullptr);
  }

  const Json* Response(uint64_t id) {
    return bundle_->Record().WaitFor(
        [id](const Json& e) { return KindOf(e) == "response" && NumberMember(e, "id") == id; });
  }

  bool Answered(uint64_t id) {
    bundle_->Record().Poll();
    for (const Json* r : bundle_->Record().OfKind("response")) {
      if (NumberMember(*r, "id") == id) return true;
    }
    return false;
  }

  // A call from the Dart side made while a read waits is answered.
  void ExpectTheWindowAnswers() {
    EXPECT_EQ(CallFromDart("flutter/platform",
                           JsonMethodCall("SystemChrome.setApplicationSwitcherDescription",
                                          R"({"label":"still here"})")),
              "[null]");
  }

  // The runner writes |line| (with its line break) sooner or later.
  void ExpectLine(const std::string& line) {
    EXPECT_TRUE(WaitUntil([&] { return app_->Stdout().find(line) != std::string::npos; }))
        << app_->Stdout();
  }

  // Calls |method| with "text/plain" while an owner that never answers has the clipboard,
  // checks that a call made meanwhile is answered first, and returns the answer.
  std::string ReadFromSilentOwner(const std::string& method) {
    TakeClipboard(-1);
    constexpr uint64_t kRead = 1000;
    SendCall(kRead, "flutter/platform", method, R"("text/plain")");
    ExpectTheWindowAnswers();
    EXPECT_FALSE(Answered(kRead)) << "the title was answered after the read";
    const Json* read = Response(kRead);
    if (read == nullptr) return "(no answer)";
    return StringMember(*read, "data").value_or("(not UTF-8)");
  }

  std::unique_ptr<Process> owner_;
};

TEST_F(ClipboardOwnerE2eTest,
       GetData_OwnerThatNeverAnswers_FailsAfterTheBoundWhileTheWindowAnswers) {
  EXPECT_EQ(ReadFromSilentOwner("Clipboard.getData"), kNeverAnswered);
}

TEST_F(ClipboardOwnerE2eTest,
       HasStrings_OwnerThatNeverAnswers_IsFalseAfterTheBoundWithALineWhileTheWindowAnswers) {
  EXPECT_EQ(ReadFromSilentOwner("Clipboard.hasStrings"), R"([{"value":false}])");
  const std::string line =
      "tarnex: unable to check the clipboard for text: X11: the clipboard's owner did not "
      "answer within 1000 ms\n";
  ExpectLine(line);
}

TEST_F(ClipboardOwnerE2eTest,
       Paste_OwnerThatNeverAnswers_IsLoggedAfterTheBoundWhileTheWindowAnswers) {
  EXPECT_EQ(CallFromDart("flutter/textinput", JsonMethodCall("TextInput.setClient", "[1,{}]")),
            "[null]");
  Xdotool({"windowactivate", "--sync", XServer::Hex(window_)});
  TakeClipboard(-1);
  Xdotool({"key", "ctrl+v"});
  ExpectTheWindowAnswers();
  const std::string line =
      "tarnex: unable to get the clipboard content: X11: the clipboard's owner did not answer "
      "within 1000 ms\n";
  ExpectLine(line);
}

TEST_F(ClipboardOwnerE2eTest, GetData_OwnerThatAnswersLate_IsAnsweredFromTheLoopOnceItDoes) {
  TakeClipboard(300, "late but here");
  constexpr uint64_t kRead = 1000;
  SendCall(kRead, "flutter/platform", "Clipboard.getData", R"("text/plain")");
  ExpectTheWindowAnswers();
  EXPECT_FALSE(Answered(kRead)) << "the title was answered after the read";
  const Json* read = Response(kRead);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(StringMember(*read, "data"), R"([{"text":"late but here"}])");
}

// Under load the owner (xclip) and the X server answer late at times; no read may hit the
// bound. The slowest round trip is printed, not asserted.
TEST_F(ClipboardOwnerE2eTest, GetData_UnderLoad_EveryReadGetsTheText) {
  std::vector<std::unique_ptr<Process>> busy;
  for (int i = 0; i < 3; ++i)
    busy.push_back(StartClient({"sh", "-c", "while :; do :; done"}, "busy"));
  ASSERT_FALSE(x_->SetClipboard("held by xclip"));
  constexpr uint64_t kFirst = 2000;
  constexpr int kReads = 200;
  for (uint64_t id = kFirst; id < kFirst + kReads; ++id) {
    SendCall(id, "flutter/platform", "Clipboard.getData", R"("text/plain")");
    const Json* response = Response(id);
    ASSERT_NE(response, nullptr) << id;
    ASSERT_EQ(StringMember(*response, "data"), R"([{"text":"held by xclip"}])") << id;
  }
  double slowest = 0;
  for (const Json* delivery : bundle_->Record().OfKind("deliver")) {
    const double id = NumberMember(*delivery, "id").value_or(0);
    if (id < kFirst) continue;
    for (const Json* response : bundle_->Record().OfKind("response")) {
      if (NumberMember(*response, "id") != id) continue;
      slowest = std::max(slowest, NumberMember(*response, "t_us").value_or(0) -
                                      NumberMember(*delivery, "t_us").value_or(0));
    }
  }
  std::printf("slowest of %d reads under load: %.0f us\n", kReads, slowest);
  RecordProperty("slowest_read_us", std::to_string(static_cast<long>(slowest)));
}

}  // namespace
}  // namespace tarnex::testing

/*
 * Takes one runner process from launch to exit and checks how it ended. SetUp starts the X server
 * first, because LaunchRunner needs x_ to start app_ and find window_. During the test,
 * CallFromDart writes to the bundle's control file and waits in its record for the response with
 * the same id, while SentOn filters the recorded messages. TearDown closes the runner unless
 * closed_ shows that this was done.
 */
#ifndef _WIN32

#include "tests/support/runner_test.hpp"

#include "tests/support/record.hpp"

namespace tarnex::testing {
namespace {

// The last line of |text|, without its line break.
std::string LastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // For "a\nb\n" the final break goes first, then rfind gives 1 and the text from 2 on is "b".
  return text.substr(text.rfind('\n') + 1);  // npos + 1 is 0
}

}  // namespace

void RunnerE2eTest::SetUp() {
  StartX();
  // A failed ASSERT in StartX returns only from StartX; without this check LaunchRunner would go
  // on to use a null x_.
  if (HasFatalFailure()) return;
  LaunchRunner();
}

void RunnerE2eTest::TearDown() {
  if (app_ != nullptr && (window_ != 0 || app_->Running())) CloseAndCheck();
  ExpectCleanRun(bundle_.get(), app_.get());
}

void RunnerE2eTest::CloseAndCheck() {
  if (bundle_ != nullptr) CloseAndCheck(bundle_->Record());
}

void RunnerE2eTest::CloseAndCheck(RecordReader& record) {
  if (closed_ || app_ == nullptr) return;
  // Set before the checks, since a failing ASSERT returns early and TearDown would otherwise go
  // through the closing again.
  closed_ = true;
  if (app_->Running()) {
    const WindowId window = window_ != 0 ? window_ : x_->WaitForWindowOf(app_->Pid());
    ASSERT_NE(window, 0u) << "no window to close";
    flutter::Error err = x_->CloseWindow(window);
    ASSERT_FALSE(err) << err.Text();
  }
  EXPECT_EQ(app_->Wait(), 0) << "the runner's exit status (none: still running)";
  // Read after Wait, so that the text includes what the runner prints last.
  const std::string out = app_->Stdout();
  EXPECT_EQ(LastLine(out), "tarnex: closing application") << out;

  record.Poll();
  const std::vector<const Json*> shutdowns = record.OfKind("shutdown");
  ASSERT_EQ(shutdowns.size(), 1u) << record.Text();
  EXPECT_EQ(BoolMember(*shutdowns[0], "platform_thread"), true) << ToJson(shutdowns[0]);
  // A missing member becomes a null pointer and then "", so it fails this comparison too.
  EXPECT_EQ(ToJson(Member(*shutdowns[0], "unanswered")), "[]")
      << "messages from the Dart side left unanswered";
}

void RunnerE2eTest::StartX(const XServerOptions& options) {
  auto [x, x_err] = XServer::Start(options);
  ASSERT_FALSE(x_err) << x_err.Text();
  x_ = std::move(x);
}

void RunnerE2eTest::LaunchRunner() {
  auto [bundle, bundle_err] = Bundle::Create(scenario_);
  ASSERT_FALSE(bundle_err) << bundle_err.Text();
  bundle_ = std::move(bundle);
  if (!engine_folder_.empty()) {
    flutter::Error err = bundle_->UseEngine(engine_folder_);
    ASSERT_FALSE(err) << err.Text();
  }
  auto [app, app_err] = bundle_->Launch(*x_);
  ASSERT_FALSE(app_err) << app_err.Text();
  app_ = std::move(app);
  window_ = x_->WaitForWindowOf(app_->Pid());
  ASSERT_NE(window_, 0u) << app_->Stdout();
}

std::string RunnerE2eTest::CallFromDart(const std::string& channel, const std::string& message) {
  // A new id for each call matters because WaitFor looks at old entries first: a late answer to an
  // earlier call cannot match.
  const uint64_t id = next_id_++;
  EXPECT_FALSE(
      SendFromDart(bundle_->ControlPath(), DartMessage{channel, message, std::nullopt, true, id}));
  const Json* response = bundle_->Record().WaitFor(
      [id](const Json& e) { return KindOf(e) == "response" && NumberMember(e, "id") == id; });
  if (response == nullptr) {
    ADD_FAILURE() << "no answer to " << message.substr(0, 200);
    return "(no answer)";
  }
  return StringMember(*response, "data").value_or("(not UTF-8)");
}

std::vector<std::string> RunnerE2eTest::SentOn(const std::string& channel) {
  std::vector<std::string> out;
  bundle_->Record().Poll();
  for (const Json* m : bundle_->Record().OfKind("message")) {
    if (StringMember(*m, "channel") == channel)
      out.push_back(StringMember(*m, "data").value_or("(not UTF-8)"));
  }
  return out;
}

void RunnerE2eTest::Xdotool(const std::vector<std::string>& args) {
  flutter::Error err = x_->Xdotool(args);
  EXPECT_FALSE(err) << err.Text();
}

}  // namespace tarnex::testing

#endif  // _WIN32

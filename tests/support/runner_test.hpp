#pragma once

// A fixture for end-to-end tests that talk to one running runner: an X server with a
// window manager, a fresh bundle, the runner launched from it and its window shown; the
// stand-in engine plays the Dart side. At the end the runner is closed as a user closes
// it, and its end is checked. POSIX only.

#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bundle.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record.hpp"
#include "tests/support/xserver.hpp"

namespace tarnex::testing {

class RunnerE2eTest : public ::testing::Test {
 protected:
  // StartX() then LaunchRunner(). A test that must change the X server before the runner
  // starts overrides this and calls the two itself.
  void SetUp() override;
  // CloseAndCheck() for a runner that was started and did not fail to start (one that
  // showed its window or still runs), then ExpectCleanRun.
  void TearDown() override;

  // Starts the X server with its window manager. Fails the test fatally on error.
  void StartX(const XServerOptions& options = {});
  // Lays out a bundle, starts the runner and waits for its window. Needs StartX() first.
  void LaunchRunner();

  // Sends |message| on |channel| from the Dart side and returns the runner's answer;
  // "(no answer)" with a failure added when none comes in time.
  std::string CallFromDart(const std::string& channel, const std::string& message);

  // The messages the runner sent on |channel| so far, in order.
  std::vector<std::string> SentOn(const std::string& channel);

  // Runs "xdotool <args>" on the display; an error fails the test.
  void Xdotool(const std::vector<std::string>& args);

  // Closes the runner through the window manager, as its close button does, waits for it
  // to end and checks that it ended cleanly: exit status 0, "tarnex: closing application"
  // as the last line of its output, and one engine shutdown on the platform thread with
  // no message left unanswered. A runner that has already ended is only checked. Runs
  // once per test; a test that looks at the end itself calls it first.
  void CloseAndCheck();
  // The same for a runner of no bundle of ours, whose engine records to |record|.
  void CloseAndCheck(RecordReader& record);

  // The scenario LaunchRunner writes into the bundle; set before it.
  Scenario scenario_;
  // The folder of another of the build's engines that LaunchRunner puts in the bundle
  // (Bundle::UseEngine); empty for the build's own.
  std::string engine_folder_;

  // Ended in reverse: the runner first, the X server last.
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Bundle> bundle_;
  std::unique_ptr<Process> app_;
  WindowId window_ = 0;  // set once the runner's window is shown

 private:
  uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace tarnex::testing

#endif  // _WIN32

#pragma once

// Child processes and files for end-to-end tests (POSIX only).

#ifndef _WIN32

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnex/error.hpp"

namespace tarnex::testing {

// How long an end-to-end step may take before a test gives up on it. Generous: under
// the sanitizers with a software GL the runner starts several times slower.
inline constexpr std::chrono::milliseconds kE2eTimeout = std::chrono::seconds(30);

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is the program (a path, or a name looked up in PATH)
  // Variables set (or replaced) in the child's environment, which is otherwise ours
  // without the TARNEX_* variables of the test harness.
  std::map<std::string, std::string> env;
  std::string working_dir;  // empty: ours
  std::string stdout_path;  // empty: /dev/null
  std::string stderr_path;  // empty: /dev/null
  std::string stdin_path;   // empty: /dev/null
  int pass_fd = -1;         // if set, this descriptor of ours becomes the child's descriptor 3
};

// A child process in a process group of its own. The destructor ends the whole group
// (SIGTERM, then SIGKILL if it lingers) and reaps the child, so a test that fails
// half-way leaves nothing running; a test that dies takes the child with it, as the
// kernel kills the child when the thread that started it ends (PR_SET_PDEATHSIG), so
// start processes from the test's own thread. Not copyable; one thread at a time.
class Process {
 public:
  static flutter::Result<std::unique_ptr<Process>> Start(const ProcessOptions& options);

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t Pid() const { return pid_; }

  // Waits until the child has exited, at most |timeout|. Returns its exit status, or
  // 128 + the signal number when a signal ended it; empty on time-out.
  std::optional<int> Wait(std::chrono::milliseconds timeout = kE2eTimeout);

  // Whether the child is still running (not yet reaped).
  bool Running();

  // Ends the process group and reaps the child. Returns the status as Wait does.
  std::optional<int> Stop();

  // The text the child wrote so far to its stdout/stderr files, with Windows' line ends
  // (a program under Wine writes CR LF) as "\n".
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  explicit Process(pid_t pid, ProcessOptions options) : pid_(pid), options_(std::move(options)) {}
  bool Reap(bool block);

  pid_t pid_;
  ProcessOptions options_;
  std::optional<int> status_;
};

// The result of a short command run to completion.
struct CommandResult {
  int status = -1;  // as Process::Wait; -1 when it did not finish in time
  std::string out;
  std::string err;
};

// Runs |argv| with |env| added to the environment, waits at most |timeout|, and returns
// its status and output. A command that outlives |timeout| is killed.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A fresh directory under $TMPDIR (or /tmp), removed with its content by the destructor
// unless Keep() was called.
class TempDir {
 public:
  static flutter::Result<std::unique_ptr<TempDir>> Create(const std::string& prefix);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& Path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
  bool keep_ = false;
};

std::string ReadFile(const std::string& path);
flutter::Error WriteFile(const std::string& path, const std::string& content);
// Appends |content| with a single write(2) in append mode, so lines from several writers
// never interleave; a poller that consumes only complete lines never sees half of one.
flutter::Error AppendFile(const std::string& path, const std::string& content);

// A variable of the test harness's environment, or |fallback|.
std::string EnvOr(const char* name, const std::string& fallback);

}  // namespace tarnex::testing

#endif  // _WIN32

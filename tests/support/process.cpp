#ifndef _WIN32

#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/wait.hpp"

extern char** environ;

namespace tarnex::testing {
namespace {

flutter::Error SystemError(const std::string& what) {
  return flutter::Error::Wrap(what, flutter::Error(std::strerror(errno)));
}

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    // The runner reads no environment; keep the harness's own settings away from it
    // so nothing can come to depend on them.
    if (name.rfind("TARNEX_", 0) == 0 || overrides.count(name) != 0) continue;
    env.push_back(std::move(entry));
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Forks and execs with |in|, |out|, |err| as the standard descriptors (moved to 0, 1, 2)
// and, if options.pass_fd is not -1, that descriptor as 3. All other descriptors are closed
// in the child so no pipe end of the test stays open in a server it starts.
flutter::Result<pid_t> Spawn(const ProcessOptions& options, int in, int out, int err) {
  const int extra_fd = options.pass_fd;
  if (options.argv.empty()) return {-1, flutter::Error("spawn: empty argv")};
  std::vector<std::string> argv_strings = options.argv;
  std::vector<std::string> env_strings = ChildEnvironment(options.env);
  std::vector<char*> argv = CStrings(argv_strings);
  std::vector<char*> envp = CStrings(env_strings);
  const char* working_dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();

  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return {-1, SystemError("fork")};
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    // Our own group keeps the child out of reach of whoever kills the test, so the
    // kernel ends it instead when the test dies without running its destructors (a
    // sanitizer abort, a crash, a time-out kill).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    // Lift every source above the targets first so no dup2 clobbers another source.
    int sources[4] = {in, out, err, extra_fd};
    for (int& fd : sources) {
      if (fd != -1) fd = fcntl(fd, F_DUPFD, 10);
    }
    for (int i = 0; i < 4; ++i) {
      if (sources[i] != -1) dup2(sources[i], i);
    }
    close_range(extra_fd != -1 ? 4 : 3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (working_dir != nullptr && chdir(working_dir) != 0) _exit(126);
    environ = envp.data();
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // Also from the parent, so a kill of the group cannot race the child's own setpgid.
  setpgid(pid, pid);
  return {pid, {}};
}

int OpenForChild(const std::string& path, int flags) {
  return open(path.empty() ? "/dev/null" : path.c_str(), flags | O_CLOEXEC, 0644);
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

flutter::Result<std::unique_ptr<Process>> Process::Start(const ProcessOptions& options) {
  int in = OpenForChild(options.stdin_path, O_RDONLY);
  int out = OpenForChild(options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
  int err = OpenForChild(options.stderr_path, O_WRONLY | O_CREAT | O_TRUNC);
  flutter::Result<std::unique_ptr<Process>> result;
  if (in < 0 || out < 0 || err < 0) {
    result.err = SystemError("opening the standard files of " + options.argv.at(0));
  } else {
    auto [pid, spawn_err] = Spawn(options, in, out, err);
    if (spawn_err) {
      result.err = spawn_err;
    } else {
      result.value.reset(new Process(pid, options));
    }
  }
  for (int fd : {in, out, err}) {
    if (fd >= 0) close(fd);
  }
  return result;
}

Process::~Process() { Stop(); }

bool Process::Reap(bool block) {
  if (status_) return true;
  siginfo_t info{};
  // Look without reaping first: while the leader is an unreaped zombie its pid, and so
  // the group id, cannot be reused, so the group kill below hits only our stragglers.
  int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0 || info.si_pid == 0) {
    return false;
  }
  kill(-pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  status_ = DecodeStatus(status);
  return true;
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  WaitUntil([this] { return Reap(false); }, timeout);
  return status_;
}

bool Process::Running() { return !Reap(false); }

std::optional<int> Process::Stop() {
  if (status_) return status_;
  kill(-pid_, SIGTERM);
  if (!Wait(std::chrono::seconds(5))) {
    kill(-pid_, SIGKILL);
    Reap(true);
  }
  return status_;
}

namespace {

std::string WithUnixLineEnds(std::string text) {
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
  return text;
}

}  // namespace

std::string Process::Stdout() const { return WithUnixLineEnds(ReadFile(options_.stdout_path)); }
std::string Process::Stderr() const { return WithUnixLineEnds(ReadFile(options_.stderr_path)); }

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         std::chrono::milliseconds timeout) {
  CommandResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ProcessOptions options;
  options.argv = argv;
  options.env = env;
  flutter::Result<pid_t> spawned = Spawn(options, in, out_pipe[1], err_pipe[1]);
  const pid_t pid = spawned.value;
  close(in);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned.err) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = spawned.err.Text();
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }

  bool finished = open == 0;
  int status = 0;
  if (finished) {
    // Output closed; the command is exiting. Give it the rest of the time to do so.
    finished = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                         std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now()));
  }
  kill(-pid, SIGKILL);
  if (!finished) {
    waitpid(pid, &status, 0);
    result.status = -1;
  } else {
    result.status = DecodeStatus(status);
  }
  return result;
}

flutter::Result<std::unique_ptr<TempDir>> TempDir::Create(const std::string& prefix) {
  std::string pattern = EnvOr("TMPDIR", "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    return {nullptr, SystemError("mkdtemp " + pattern)};
  }
  return {std::unique_ptr<TempDir>(new TempDir(pattern)), {}};
}

TempDir::~TempDir() {
  if (keep_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

flutter::Error WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) return flutter::Error("writing " + path + " failed");
  return {};
}

flutter::Error AppendFile(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return SystemError("opening " + path);
  ssize_t n = write(fd, content.data(), content.size());
  flutter::Error err;
  if (n != static_cast<ssize_t>(content.size())) err = SystemError("appending to " + path);
  close(fd);
  return err;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace tarnex::testing

#endif  // _WIN32

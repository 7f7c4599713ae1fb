/*
 * Starts Xvfb and, if asked, openbox as child processes, and drives the display through
 * command-line X tools. Start learns the display number over a pipe; what follows depends on it,
 * because ClientEnv hands it to the tools as DISPLAY. Queries and actions go through Run, which
 * waits for a tool, and then check its status or parse its output. SetClipboard instead leaves its
 * tool running in helpers_, since a selection lasts only as long as its owner.
 */
#ifndef _WIN32

#include "tests/support/xserver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/wait.hpp"

namespace tarnex::testing {
namespace {

// Reads the display number that Xvfb writes to its -displayfd once it accepts
// connections. Empty when it exits or stays silent until |timeout|.
std::string ReadDisplayNumber(int fd, std::chrono::milliseconds timeout) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // One read may bring only part of the number, so pieces are joined up to the line break: "1" and
  // then "07\n" give "107".
  while (text.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted call goes back to the top, where the time left is worked out
    // again and the deadline ends the loop.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[32];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A result of 0 is end of file: no write end is open any more, as when Xvfb has exited.
    if (n <= 0) return {};
    text.append(buffer, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

flutter::Error CommandError(const std::string& what, const CommandResult& r) {
  return flutter::Error(what + " failed with status " + std::to_string(r.status) + ": " + r.err);
}

}  // namespace

Image::Pixel Image::At(int x, int y) const {
  // Three bytes per pixel, row after row: in an image 4 wide, At(1, 2) starts at (2 * 4 + 1) * 3 =
  // 27.
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb.at(i), rgb.at(i + 1), rgb.at(i + 2)};
}

flutter::Result<std::unique_ptr<XServer>> XServer::Start(const XServerOptions& options) {
  // Owned from the start, so an early return below runs the destructor and ends whatever was
  // already started.
  std::unique_ptr<XServer> server(new XServer());
  auto [dir, dir_err] = TempDir::Create("tarnex-x");
  if (dir_err) return {nullptr, dir_err};
  server->dir_ = std::move(dir);
  const std::string& logs = server->dir_->Path();

  int pipe_fds[2];
  // O_CLOEXEC keeps both ends out of programs started later; Xvfb gets its end through pass_fd, as
  // the descriptor 3 named in its arguments.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {nullptr, flutter::Error("pipe for -displayfd")};
  ProcessOptions xvfb;
  // The default options give the screen "1280x1024x24". With -noreset the server keeps its state
  // when its last client leaves, which can happen between two short-lived tools.
  xvfb.argv = {
      "Xvfb",      "-displayfd",
      "3",         "-screen",
      "0",         std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
      "-dpi",      std::to_string(options.dpi),
      "-nolisten", "tcp",
      "-noreset"};
  if (!options.randr) xvfb.argv.insert(xvfb.argv.end(), {"-extension", "RANDR"});
  xvfb.stdout_path = logs + "/xvfb.log";
  xvfb.stderr_path = logs + "/xvfb.log";
  xvfb.pass_fd = pipe_fds[1];
  auto [xvfb_process, xvfb_err] = Process::Start(xvfb);
  // The parent's copy of the write end must go before reading, or an Xvfb that exits early would
  // cause no end of file and the read would wait out its whole timeout.
  close(pipe_fds[1]);
  if (xvfb_err) {
    close(pipe_fds[0]);
    return {nullptr, xvfb_err};
  }
  server->xvfb_ = std::move(xvfb_process);
  std::string number = ReadDisplayNumber(pipe_fds[0], kE2eTimeout);
  close(pipe_fds[0]);
  if (number.empty()) {
    return {nullptr,
            flutter::Error("Xvfb did not report a display: " + ReadFile(xvfb.stdout_path))};
  }
  server->display_ = ":" + number;

  if (options.window_manager) {
    ProcessOptions openbox;
    openbox.argv = {"openbox", "--sm-disable"};
    // A private configuration and cache, so a user's openbox settings cannot leak in.
    openbox.env = server->ClientEnv();
    openbox.env["XDG_CONFIG_HOME"] = logs;
    openbox.env["XDG_CACHE_HOME"] = logs;
    openbox.stdout_path = logs + "/openbox.log";
    openbox.stderr_path = logs + "/openbox.log";
    auto [openbox_process, openbox_err] = Process::Start(openbox);
    if (openbox_err) return {nullptr, openbox_err};
    server->openbox_ = std::move(openbox_process);
    // Not _NET_SUPPORTING_WM_CHECK: openbox sets that before it has finished starting and
    // drops the map request of a window mapped in between, which then never shows.
    // _NET_CLIENT_LIST (empty) comes once it manages windows.
    bool ready = WaitUntil(
        [&] {
          auto r = server->Run({"xprop", "-root", "_NET_CLIENT_LIST"});
          // xprop can exit with 0 although the property is missing, so the output must also hold
          // the words it prints before a window list.
          return r.status == 0 && r.out.find("window id #") != std::string::npos;
        },
        kE2eTimeout);
    if (!ready) {
      return {nullptr, flutter::Error("openbox did not start: " + ReadFile(openbox.stdout_path))};
    }
  }
  return {std::move(server), {}};
}

XServer::~XServer() {
  // The clients end before the server they are connected to. dir_ is destroyed after this body, so
  // the log folder outlasts the processes that write to it.
  helpers_.clear();
  openbox_.reset();
  xvfb_.reset();
}

CommandResult XServer::Run(const std::vector<std::string>& argv) const {
  return RunCommand(argv, ClientEnv());
}

std::string XServer::Hex(WindowId window) {
  char buffer[32];
  // For example, 4194307 becomes "0x400003".
  std::snprintf(buffer, sizeof buffer, "0x%lx", window);
  return buffer;
}

WindowId XServer::WaitForWindowOf(pid_t pid, std::chrono::milliseconds timeout) const {
  WindowId found = 0;
  WaitUntil(
      [&] {
        auto r = Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        // xdotool fails while nothing matches, which here only means to try again.
        if (r.status != 0) return false;
        // strtoul stops at the first line break, so of several matching windows the first is
        // taken.
        found = std::strtoul(r.out.c_str(), nullptr, 10);
        return found != 0;
      },
      timeout);
  return found;
}

flutter::Result<std::string> XServer::Property(WindowId window, const std::string& name) const {
  auto r = Run({"xprop", "-id", Hex(window), "-notype", name});
  const std::string prefix = name + " = ";
  // rfind from position 0 tests only the start of the output. For an unset property xprop prints a
  // message without " = ", so this catches it even when the status is 0.
  if (r.status != 0 || r.out.rfind(prefix, 0) != 0) {
    return {"", flutter::Error(name + " not set: " + r.out + r.err)};
  }
  std::string value = r.out.substr(prefix.size());
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return {value, {}};
}

std::vector<uint32_t> XServer::CardinalProperty(WindowId window, const std::string& name) const {
  // "=$0+" prints every element, comma-separated, instead of xprop's icon rendering.
  auto r = Run({"xprop", "-id", Hex(window), "-notype", "-f", name, "32c", "=$0+", name});
  std::vector<uint32_t> values;
  const std::string prefix = name + "=";
  if (r.status != 0 || r.out.rfind(prefix, 0) != 0) return values;
  std::istringstream in(r.out.substr(prefix.size()));
  std::string item;
  // "NAME=2,2,255" gives {2, 2, 255}; strtoul ignores the line break after the last item.
  while (std::getline(in, item, ',')) {
    values.push_back(static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 0)));
  }
  return values;
}

flutter::Result<std::pair<int, int>> XServer::WindowSize(WindowId window) const {
  auto r = Run({"xwininfo", "-id", Hex(window)});
  if (r.status != 0) return {{}, CommandError("xwininfo", r)};
  auto field = [&](const std::string& label) {
    size_t at = r.out.find(label);
    // A missing label gives -1. The search minds case, so "Width: " does not match xwininfo's
    // "Border width: ".
    return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + label.size());
  };
  return {{field("Width: "), field("Height: ")}, {}};
}

flutter::Error XServer::CloseWindow(WindowId window) const {
  // -i makes wmctrl take the window by its id, not its title. Success means the request was sent;
  // the window may still be open, so callers wait for the process to end.
  auto r = Run({"wmctrl", "-i", "-c", Hex(window)});
  return r.status == 0 ? flutter::Error() : CommandError("wmctrl -c", r);
}

flutter::Result<Image> XServer::Capture(WindowId window) const {
  // "ppm:-" writes the image to standard output, and a depth of 8 gives the maxval of 255 that
  // ParsePpm insists on.
  auto r = Run({"import", "-silent", "-window", Hex(window), "-depth", "8", "ppm:-"});
  if (r.status != 0) return {{}, CommandError("import", r)};
  return ParsePpm(r.out);
}

flutter::Error XServer::SaveScreenshot(WindowId window, const std::string& path) const {
  auto r = Run({"import", "-silent", "-window", Hex(window), path});
  return r.status == 0 ? flutter::Error() : CommandError("import", r);
}

flutter::Error XServer::Xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = Run(argv);
  return r.status == 0 ? flutter::Error() : CommandError("xdotool", r);
}

flutter::Result<std::string> XServer::Clipboard() const {
  auto r = Run({"xclip", "-selection", "clipboard", "-o"});
  if (r.status != 0) return {"", CommandError("xclip -o", r)};
  return {r.out, {}};
}

flutter::Error XServer::SetClipboard(const std::string& text) {
  // helpers_ only grows until the destructor, so the names run clipboard-0, clipboard-1 and so on,
  // and the file of a helper already started is not overwritten.
  std::string source = dir_->Path() + "/clipboard-" + std::to_string(helpers_.size());
  if (auto err = WriteFile(source, text)) return err;
  ProcessOptions xclip;
  // -quiet keeps xclip in the foreground, in the group this object ends.
  xclip.argv = {"xclip", "-quiet", "-selection", "clipboard", "-i"};
  xclip.env = ClientEnv();
  xclip.stdin_path = source;
  xclip.stdout_path = dir_->Path() + "/xclip.log";
  xclip.stderr_path = dir_->Path() + "/xclip.log";
  auto [process, err] = Process::Start(xclip);
  if (err) return err;
  // Stored before the wait, so the destructor ends the helper even if it never takes the
  // clipboard.
  helpers_.push_back(std::move(process));
  bool owned = WaitUntil([&] { return Clipboard().value == text; }, kE2eTimeout);
  return owned ? flutter::Error() : flutter::Error("xclip did not take the clipboard");
}

flutter::Result<Image> ParsePpm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  Image image;
  in >> magic >> image.width >> image.height >> maxval;
  if (!in || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) {
    return {{}, flutter::Error("not an 8-bit binary PPM")};
  }
  in.get();  // the single whitespace byte before the raster
  size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3;
  // The raster starts where the header ended: "P6\n2 1\n255\n" is 11 bytes and a 2 by 1 image
  // needs 6 more, so fewer than 17 bytes is an error. Bytes after the raster are ignored.
  size_t offset = static_cast<size_t>(in.tellg());
  if (bytes.size() < offset + size) return {{}, flutter::Error("PPM raster is short")};
  image.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
  return {std::move(image), {}};
}

}  // namespace tarnex::testing

#endif  // _WIN32

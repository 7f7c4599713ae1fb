/*
 * Finds the running executable's real path and takes paths apart and together. Resolution has two
 * steps, asking the system for the program's path and then resolving its links, and an error is
 * wrapped with the step that failed. ExecPath puts a cache in front of this, while
 * ResolveExecutablePath repeats the work on each call.
 */
#include "tarnex/internal/execpath/path.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace flutter::execpath {
namespace {

std::string exec_path;

#ifdef _WIN32
constexpr char separator = '\\';

std::string ToUTF8(const std::wstring& w) {
  // The conversion rejects a zero length, so empty input returns early. The first call below only
  // measures; the second fills the string.
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

Result<std::wstring> ModuleFileName() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {{}, Error(SystemMessage(GetLastError()))};
    // A truncated name returns the full buffer size, so only a smaller count proves that it
    // fitted; otherwise the buffer doubles and the call is repeated.
    if (n < buffer.size()) return {std::wstring(buffer.data(), n), {}};
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> ResolveLinks(const std::wstring& path) {
  // Access 0 is enough to query the path, and the share flags let others keep using the file.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {{}, Error(SystemMessage(GetLastError()))};
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  // On success the count leaves out the terminator; when the buffer is too small it is the size
  // required, so one retry follows with that much room.
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  }
  // Read before CloseHandle, which may overwrite it.
  const DWORD err = GetLastError();
  CloseHandle(file);
  if (n == 0 || n >= buffer.size()) return {{}, Error(SystemMessage(err))};
  std::wstring resolved(buffer.data(), n);
  // The final path comes in the \\?\ form; the plain form is what users and APIs expect.
  if (resolved.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    // Tested before the shorter prefix, which would match too. Dropping 8 characters and restoring
    // two backslashes turns \\?\UNC\server\share\app.exe into \\server\share\app.exe.
    resolved = L"\\\\" + resolved.substr(8);
  } else if (resolved.rfind(L"\\\\?\\", 0) == 0) {
    resolved = resolved.substr(4);
  }
  return {ToUTF8(resolved), {}};
}
#else
constexpr char separator = '/';
#endif

}  // namespace

#ifdef _WIN32
std::string SystemMessage(unsigned long code) {
  char* buffer = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? std::string(buffer, n) : "error " + std::to_string(code);
  // The system allocated the buffer, so it is freed here once copied; after a failed call it is
  // still null, which LocalFree accepts.
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}
#endif

Result<std::string> ResolveExecutablePath() {
#ifdef _WIN32
  auto [path, err] = ModuleFileName();
  if (err) return {{}, Error::Wrap("failed to resolve executable path", err)};
  auto [resolved, link_err] = ResolveLinks(path);
  if (link_err) return {{}, Error::Wrap("failed to eval symlinks for executable path", link_err)};
  return {resolved, {}};
#else
  // /proc/self/exe already names the target of any link the program was started through;
  // realpath resolves links in the directories above it as well.
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n < 0) {
    return {{}, Error::Wrap("failed to resolve executable path", Error(std::strerror(errno)))};
  }
  // readlink adds no terminator, so the length has to come from |n|.
  std::string path(buffer.data(), static_cast<size_t>(n));
  // Given null, realpath allocates the result itself; it is copied and then freed below.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return {
        {},
        Error::Wrap("failed to eval symlinks for executable path", Error(std::strerror(errno)))};
  }
  std::string result(resolved);
  std::free(resolved);
  return {result, {}};
#endif
}

Result<std::string> ExecPath() {
  if (!exec_path.empty()) return {exec_path, {}};
  auto result = ResolveExecutablePath();
  if (!result.err) exec_path = result.value;
  return result;
}

std::string Dir(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("\\/");
#else
  const size_t slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return ".";
  // Keeps the root: "/app" gives "/", where an empty string would no longer name a directory.
  // "/opt/app" gives "/opt".
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string Join(const std::string& dir, const std::string& name) {
  // Avoids a doubled separator after a root, so "/" and "app" give "/app"; an empty |dir| leaves
  // |name| relative.
  if (dir.empty() || dir.back() == separator) return dir + name;
  return dir + separator + name;
}

}  // namespace flutter::execpath

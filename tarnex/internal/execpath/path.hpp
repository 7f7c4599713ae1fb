#pragma once

#include <string>

#include "tarnex/error.hpp"

namespace flutter::execpath {

// The full path of the running executable with symbolic links resolved (UTF-8).
// Cached after the first success; a failure leaves the cache empty so the next call
// tries again. Start-up thread only: it takes no lock.
Result<std::string> ExecPath();

// Asks the operating system afresh, without the cache (the icon provider does this).
Result<std::string> ResolveExecutablePath();

// The directory part of |path| (everything before the last separator).
std::string Dir(const std::string& path);

// |dir| joined with |name| by the platform's separator.
std::string Join(const std::string& dir, const std::string& name);

#ifdef _WIN32
// The system's text for a Windows error code (GetLastError), without its trailing
// line break and full stop. Any thread.
std::string SystemMessage(unsigned long code);
#endif

}  // namespace flutter::execpath

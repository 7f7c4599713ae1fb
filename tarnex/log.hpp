#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "tarnex/error.hpp"

namespace flutter::plugin {

// Writes "tarnex: ", |text| and a line break to standard output as one write, and
// flushes, so that lines from several threads never interleave and a reader on a pipe
// sees each line at once. Any thread.
void LogLine(std::string_view text);

// Runs |f| and returns whether it ran to its end; an exception that escapes it is
// logged as "<what><name> failed: <text>" and goes no further. For C callbacks and queue
// drains, which no exception may cross. The line's text is joined only on failure, as
// callbacks pass here every frame. Any thread.
template <class F>
bool RunLogged(std::string_view what, std::string_view name, F&& f) noexcept {
  const Error err = CatchException(std::forward<F>(f));
  if (err) LogLine(std::string(what).append(name) + " failed: " + err.Text());
  return !err;
}

template <class F>
bool RunLogged(std::string_view what, F&& f) noexcept {
  return RunLogged(what, {}, std::forward<F>(f));
}

}  // namespace flutter::plugin

#pragma once

#include <string_view>

namespace flutter::plugin {

// Writes "tarnex: ", |text| and a line break to standard output as one write, and
// flushes, so that lines from several threads never interleave and a reader on a pipe
// sees each line at once. Any thread.
void LogLine(std::string_view text);

}  // namespace flutter::plugin

/*
 * Writes log lines to standard output, joining each one in memory before writing it.
 */
#include "tarnex/log.hpp"

#include <cstdio>
#include <string>

namespace flutter::plugin {

void LogLine(std::string_view text) {
  std::string line = "tarnex: ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace flutter::plugin

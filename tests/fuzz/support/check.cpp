/*
 * Writes a broken property to standard error and aborts, with the bytes that go with it made
 * printable first.
 */
#include "tests/fuzz/support/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarnex::fuzz {

void Fail(const std::string& what, std::string_view detail) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", Printable(detail).c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // A backslash becomes \x5c, so a literal \x0a in the input reads differently from an escaped
    // newline.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace tarnex::fuzz

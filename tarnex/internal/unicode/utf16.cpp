/*
 * Converts between code-point positions and UTF-16 offsets by walking the text from its start.
 */
#include "tarnex/internal/unicode/utf16.hpp"

#include <algorithm>

namespace flutter::unicode {

int64_t UTF16Offset(std::u32string_view s, int64_t i) {
  const auto n = static_cast<size_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(s.size())));
  int64_t u = 0;
  for (size_t k = 0; k < n; ++k) u += UTF16Length(s[k]);
  return u;
}

int64_t CodePointOffset(std::u32string_view s, int64_t u) {
  int64_t i = 0;
  for (int64_t seen = 0; i < static_cast<int64_t>(s.size()); ++i) {
    seen += UTF16Length(s[static_cast<size_t>(i)]);
    // With U+1F600 then "a", offset 1 gives 0, since seen is already 2; offset 2 gives 1.
    if (seen > u) break;
  }
  return i;
}

}  // namespace flutter::unicode

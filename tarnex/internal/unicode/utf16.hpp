#pragma once

#include <cstdint>
#include <string_view>

namespace flutter::unicode {

// The UTF-16 length of |c| as AppendUTF8 writes it: 2 for a code point above the Basic
// Multilingual Plane, otherwise 1 (a non-scalar value goes out as U+FFFD, one unit).
constexpr int64_t UTF16Length(char32_t c) { return c >= 0x10000 && c <= 0x10FFFF ? 2 : 1; }

// The offset in UTF-16 code units of code-point position |i| of |s|.
// |i| is clamped to 0..size of |s| first.
int64_t UTF16Offset(std::u32string_view s, int64_t i);

// The code-point position of the UTF-16 offset |u| into |s|. An offset that falls between
// the two units of a surrogate pair gives the position before that code point; offsets
// below 0 give 0 and offsets past the end give the size of |s|.
int64_t CodePointOffset(std::u32string_view s, int64_t u);

}  // namespace flutter::unicode

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace flutter::unicode {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Whether |s| is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool ValidUTF8(std::string_view s);

// The code points of |s|; each byte that does not start a well-formed sequence
// becomes one U+FFFD, so text from other programs never fails to decode.
std::u32string DecodeUTF8(std::string_view s);

// Appends the UTF-8 form of |c| to |out|; a value that is not a Unicode scalar value
// (a surrogate, or above U+10FFFF) is written as U+FFFD.
void AppendUTF8(std::string& out, char32_t c);

// The UTF-8 form of |s|, as AppendUTF8 writes each code point. The overload that takes
// |out| reuses its storage, for callers that encode long texts again and again.
void EncodeUTF8(std::u32string_view s, std::string& out);
std::string EncodeUTF8(std::u32string_view s);

// |s| with each invalid byte replaced by U+FFFD (unchanged when it is valid).
std::string ToValidUTF8(std::string_view s);

}  // namespace flutter::unicode

/*
 * Checks, decodes and encodes UTF-8. Checking and decoding share one strict sequence decoder that
 * signals failure with length 0: the check then rejects the whole text, while decoding puts in
 * U+FFFD and goes on. Encoding goes through one writer that stores bytes at a raw pointer, so its
 * callers must provide room for four bytes per code point.
 */
#include "tarnex/internal/unicode/utf8.hpp"

namespace flutter::unicode {
namespace {

// Decodes one well-formed sequence at |s[i]|; returns its length, or 0 when the
// byte there does not start one.
size_t DecodeOne(std::string_view s, size_t i, char32_t* out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  size_t n;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Tested before the following bytes are read, so a sequence cut off by the end of the text is
  // never read past it.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // min catches overlong forms: C0 80 decodes to 0, which is below 0x80, and is refused.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *out = c;
  return n;
}

}  // namespace

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t n = DecodeOne(s, i, &c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::u32string DecodeUTF8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t n = DecodeOne(s, i, &c);
    out.push_back(n == 0 ? ReplacementCharacter : c);
    // A failure skips one byte only, so E2 82 41 gives U+FFFD, U+FFFD, "A" and the valid letter is
    // kept.
    i += n == 0 ? 1 : n;
  }
  return out;
}

namespace {

// Writes |c| at |p| and returns the position after it.
char* PutUTF8(char* p, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = ReplacementCharacter;
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return p;
}

}  // namespace

void AppendUTF8(std::string& out, char32_t c) {
  char buffer[4];
  out.append(buffer, static_cast<size_t>(PutUTF8(buffer, c) - buffer));
}

void EncodeUTF8(std::u32string_view s, std::string& out) {
  // Sized for the longest form, then trimmed: one pass, no per-byte growth checks.
  out.resize(s.size() * 4);
  char* p = out.data();
  for (char32_t c : s) p = PutUTF8(p, c);
  // "A" and U+20AC reserve 8 bytes and use 1 + 3, so the string is cut to 4.
  out.resize(static_cast<size_t>(p - out.data()));
}

std::string EncodeUTF8(std::u32string_view s) {
  std::string out;
  EncodeUTF8(s, out);
  return out;
}

std::string ToValidUTF8(std::string_view s) {
  if (ValidUTF8(s)) return std::string(s);
  return EncodeUTF8(DecodeUTF8(s));
}

}  // namespace flutter::unicode

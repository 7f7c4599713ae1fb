/*
 * Reads a JSON text with one forward cursor and reports the kind of its root, the root's direct
 * members and whether whitespace stood between tokens. ReadShape builds a Reader for one call of
 * Root, where Value picks a method by the next byte and Container calls Value again for what is
 * nested. A method starts on the first byte of its token and, on success, leaves the cursor just
 * past it; a failure travels up to Root, which then returns an empty shape. WireProblem asks
 * ReadShape first and afterwards scans the raw bytes for what a compact writer must escape.
 * Members hold views into the caller's text, so that text must outlive the shape.
 */
#include "tests/fuzz/support/strict_json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tarnex::fuzz {

namespace {

// The length of the well-formed UTF-8 sequence at |s[i]|, or 0.
size_t SequenceLength(std::string_view s, size_t i) {
  // Unchecked access: the caller must pass i < s.size(), and the lambda below tests k < left
  // before it reads a later byte.
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const size_t left = s.size() - i;
  const uint8_t b0 = b(0);
  // A truncated sequence fails here, because k reaches left before the missing byte is read.
  const auto cont = [&](size_t k, uint8_t lo = 0x80, uint8_t hi = 0xBF) {
    return k < left && b(k) >= lo && b(k) <= hi;
  };
  if (b0 < 0x80) return 1;
  // 0xC0 and 0xC1 match no branch: they could only start a two-byte form of a value below 0x80.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  // The ranges of the Unicode standard's table of well-formed byte sequences.
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  // ED A0 80 would be U+D800, so the second byte stops at 0x9F to keep surrogates out. This test
  // must stand before the general three-byte one, which would let them in.
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b0 >= 0xE1 && b0 <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  // F4 8F BF BF is U+10FFFF, the last code point; a second byte of 0x90 would pass it.
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Does not look for surrogates, and String relies on that: 0xDC00 comes out as ED B0 80.
void PutUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  JsonShape Root() {
    JsonShape shape;
    SkipSpace();
    const size_t start = i_;
    shape.kind = Value(&shape.members);
    SkipSpace();
    // Trailing text is refused here: "1 2" stops with the cursor at 2 of 3. The fresh shape drops
    // members gathered before the failure, yet still tells excess depth from bad syntax.
    if (shape.kind == JsonKind::Invalid || i_ != s_.size() || start == s_.size()) {
      JsonShape refused;
      refused.too_deep = too_deep_;
      return refused;
    }
    shape.has_whitespace = whitespace_;
    return shape;
  }

 private:
  bool More() const { return i_ < s_.size(); }
  // At the end this yields NUL, which starts no token, so callers can test the next byte without a
  // bounds check. A real NUL byte in the text is not consumed either, and Root then refuses it as
  // trailing text.
  char Peek() const { return More() ? s_[i_] : '\0'; }

  void SkipSpace() {
    while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
      whitespace_ = true;
      ++i_;
    }
  }

  // substr clips at the end of the text, so "nul" simply compares unequal. "nullx" matches here
  // and is refused by whoever looks at the x.
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // |members| is non-null for the root only: its direct members are kept.
  JsonKind Value(std::vector<JsonMember>* members) {
    // Recursion: far deeper than any input the fuzzers are given, but bounded.
    if (++depth_ > kMaxDepth) {
      too_deep_ = true;
      --depth_;
      return JsonKind::Invalid;
    }
    JsonKind kind = JsonKind::Invalid;
    switch (Peek()) {
      case 'n':
        kind = Literal("null") ? JsonKind::Null : JsonKind::Invalid;
        break;
      case 't':
        kind = Literal("true") ? JsonKind::Bool : JsonKind::Invalid;
        break;
      case 'f':
        kind = Literal("false") ? JsonKind::Bool : JsonKind::Invalid;
        break;
      case '"':
        // The decoded text of a value is not kept, but its escapes and UTF-8 are checked all the
        // same.
        kind = String(nullptr) ? JsonKind::String : JsonKind::Invalid;
        break;
      case '[':
        kind = Container(']', members) ? JsonKind::Array : JsonKind::Invalid;
        break;
      case '{':
        kind = Container('}', members) ? JsonKind::Object : JsonKind::Invalid;
        break;
      default:
        kind = Number() ? JsonKind::Number : JsonKind::Invalid;
    }
    --depth_;
    return kind;
  }

  // Reads an array or an object, told apart by the closing character alone; the cursor must be on
  // the opening one. After a comma the loop demands another member, so "[1,]" fails when Value
  // meets the bracket. Duplicate keys are kept in the order they appear.
  bool Container(char close, std::vector<JsonMember>* members) {
    ++i_;
    SkipSpace();
    if (Peek() == close) {
      ++i_;
      return true;
    }
    for (;;) {
      JsonMember member;
      if (close == '}') {
        const size_t key_start = i_;
        if (Peek() != '"' || !String(&member.raw_key)) return false;
        member.key_token = s_.substr(key_start, i_ - key_start);
        SkipSpace();
        if (Peek() != ':') return false;
        ++i_;
        SkipSpace();
      }
      const size_t start = i_;
      // Passing null stops collection below the root. The view taken next runs from the value's
      // first byte to its last, so it has no whitespace around it but keeps any inside.
      if (Value(nullptr) == JsonKind::Invalid) return false;
      member.text = s_.substr(start, i_ - start);
      if (members != nullptr) members->push_back(std::move(member));
      SkipSpace();
      if (Peek() == close) {
        ++i_;
        return true;
      }
      if (Peek() != ',') return false;
      ++i_;
      SkipSpace();
    }
  }

  // Takes exactly four digits of either case, "00e9" giving 0xE9, and writes the result only on
  // success. The cursor may already have moved when it fails.
  bool Hex4(uint32_t* out) {
    if (s_.size() - i_ < 4) return false;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    *out = v;
    return true;
  }

  // Appends the decoded string to |decoded|, or to a scratch string when that is null. The cursor
  // must be on the opening quote.
  bool String(std::string* decoded) {
    std::string scratch;
    std::string& out = decoded != nullptr ? *decoded : scratch;
    ++i_;
    while (More()) {
      const auto c = static_cast<uint8_t>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        const size_t n = SequenceLength(s_, i_);
        if (n == 0) return false;
        out.append(s_, i_, n);
        i_ += n;
        continue;
      }
      // A backslash as the last byte has to be caught before the next read.
      if (++i_ == s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t u = 0;
          if (!Hex4(&u)) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            // Paired only with a trailing surrogate's escape right after it; alone, it
            // reads as U+FFFD and whatever follows is read on its own.
            const size_t after = i_;
            uint32_t low = 0;
            bool paired = false;
            if (s_.substr(i_, 2) == "\\u") {
              i_ += 2;
              paired = Hex4(&low) && low >= 0xDC00 && low <= 0xDFFF;
            }
            if (paired) {
              // D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
              u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i_ = after;
              u = 0xFFFD;
            }
          }
          PutUTF8(out, u);  // a lone trailing surrogate as its three bytes
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Digits() {
    const size_t start = i_;
    while (More() && Peek() >= '0' && Peek() <= '9') ++i_;
    return i_ > start;
  }

  bool Number() {
    const size_t start = i_;
    if (Peek() == '-') ++i_;
    // A leading zero stands alone: "01" ends after the 0, and the caller refuses the 1 that is
    // left.
    if (Peek() == '0') {
      ++i_;
    } else if (!(Peek() >= '1' && Peek() <= '9') || !Digits()) {
      return false;
    }
    if (Peek() == '.') {
      ++i_;
      if (!Digits()) return false;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++i_;
      if (Peek() == '+' || Peek() == '-') ++i_;
      if (!Digits()) return false;
    }
    const std::string_view number = s_.substr(start, i_ - start);
    // The order matters: 1e400 is accepted for being out of range before the limits for ordinary
    // numbers are applied.
    return BeyondDouble(number) || RapidJsonTakes(number);
  }

  // Too large or too small for a double: the reader keeps these as their text.
  static bool BeyondDouble(std::string_view number) {
    double d = 0;
    return std::from_chars(number.data(), number.data() + number.size(), d).ec ==
           std::errc::result_out_of_range;
  }

  // The reader's limits within double range (json.hpp): the digits before the point must
  // fit a double on their own, and a zero's exponent may not pass 308 plus its digits
  // after the point.
  static bool RapidJsonTakes(std::string_view number) {
    const std::string text(number);
    const bool minus = text[0] == '-';
    // Without a point or exponent this is npos, and substr then takes all the remaining digits.
    const size_t int_end = text.find_first_of(".eE");
    if (!IntegerDigitsFit(std::string_view(text).substr(minus ? 1 : 0, int_end - (minus ? 1 : 0)),
                          minus)) {
      return false;
    }
    const size_t e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    if (e == std::string::npos || mantissa.find_first_of("123456789") != std::string::npos) {
      return true;
    }
    const size_t point = mantissa.find('.');
    const size_t fraction_digits = point == std::string::npos ? 0 : mantissa.size() - point - 1;
    const std::string exponent = text.substr(e + 1);
    if (exponent[0] == '-') return true;
    // Compared by length first: the exponent may have any number of digits.
    const std::string digits = exponent.substr(exponent[0] == '+' ? 1 : 0);
    // For 0.00 the limit is 310, so 0.00e310 passes and 0.00e311 does not. At equal length,
    // comparing the strings orders them as numbers.
    const std::string limit = std::to_string(308 + fraction_digits);
    // An exponent of zeros only leaves an empty string, which is shorter than the limit and
    // passes.
    const size_t significant = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string exp = digits.substr(significant);
    return exp.size() < limit.size() || (exp.size() == limit.size() && exp <= limit);
  }

  // "Fit a double" as RapidJSON decides it for the digits before the point, where rounding
  // makes the edge fuzzy: it reads them into a 64-bit integer while that cannot overflow,
  // then on into a double, and gives up when that double reaches DBL_MAX / 10 with a digit
  // still to come.
  static bool IntegerDigitsFit(std::string_view digits, bool minus) {
    // Ten times the first value plus 8 is 2^63, and ten times the second plus 5 is 2^64 - 1, so
    // the digit limits below go with these constants.
    const uint64_t last_safe = minus ? 0x0CCCCCCCCCCCCCCC : 0x1999999999999999;
    const char last_digit = minus ? '8' : '5';
    uint64_t n = 0;
    size_t k = 0;
    for (; k < digits.size(); ++k) {
      if (n >= last_safe && (n != last_safe || digits[k] > last_digit)) break;
      n = n * 10 + static_cast<uint64_t>(digits[k] - '0');
    }
    double d = static_cast<double>(n);
    for (; k < digits.size(); ++k) {
      // A run of 309 nines followed by e-5 is within double range, yet it is refused: after 308
      // digits d is about 1e308 and one more is waiting.
      if (d >= 1.7976931348623157e307) return false;
      d = d * 10 + (digits[k] - '0');
    }
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  // Counts values, the root being the first: 2500 nested arrays pass if the innermost is empty,
  // and a value inside that one is refused.
  static constexpr size_t kMaxDepth = 2500;
  size_t depth_ = 0;
  // Whitespace before or after the root sets this too.
  bool whitespace_ = false;
  bool too_deep_ = false;
};

}  // namespace

bool IsUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Moving by whole sequences means a continuation byte met here is a stray one, for which the
    // length is 0. Empty text is well-formed.
    const size_t n = SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

JsonShape ReadShape(std::string_view text) { return Reader(text).Root(); }

std::string WireProblem(std::string_view text) {
  const JsonShape shape = ReadShape(text);
  if (shape.kind == JsonKind::Invalid) return "not valid JSON";
  if (shape.has_whitespace) return "whitespace between tokens";
  if (!IsUTF8(text)) return "invalid UTF-8";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x20) return "a raw control character";
    if (c == '<' || c == '>' || c == '&') return "an unescaped <, > or &";
    // Near the end substr gives fewer than three bytes, which cannot match.
    if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
      return "an unescaped U+2028 or U+2029";
    }
  }
  return "";
}

}  // namespace tarnex::fuzz

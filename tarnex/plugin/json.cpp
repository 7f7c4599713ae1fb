#include "tarnex/plugin/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "tarnex/internal/rapidjson/rapidjson.hpp"
#include "tarnex/internal/unicode/utf8.hpp"

namespace flutter::plugin {
namespace {

// Reading
// -------
// RapidJSON validates the text. Its SAX events carry no source offsets, but the handler
// reads the stream's position at each event of the first two levels: a scalar's event
// comes just after its last byte, and an object's or array's opening and closing events
// come while the stream stands on the bracket. What lies between a value and the token
// before it is only whitespace and one separator, so each member's exact text (and a
// key's) is known when RapidJSON is done, without another pass. Only one level is ever
// taken apart: a nested value stays text (RawJSON) until a handler decodes it in turn, so
// no input can make us recurse deeply.

using JsonKind = JSONKind;

const char* KindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Bool:
      return "boolean";
    case JsonKind::Number:
      return "number";
    case JsonKind::String:
      return "string";
    case JsonKind::Array:
      return "array";
    case JsonKind::Object:
      return "object";
  }
  return "value";
}

struct JsonValue {
  JsonKind kind = JsonKind::Null;
  std::string scalar;  // a string decoded, or a number's text
  bool lone_trailing = false;  // |scalar| may hold a lone trailing surrogate's bytes
  bool boolean = false;
  std::string_view text;  // the exact text (the root, members and elements)
};

struct JsonMember : JsonValue {
  std::string key;            // decoded; empty for array elements
  std::string_view key_text;  // as it stands, quotes included
};

// A JSON text taken apart one level deep.
struct JsonLevel {
  JsonValue root;
  std::vector<JsonMember> members;  // of the root object or array
};

// Whether the magnitude of the JSON number |s| is at least 1: its first non-zero digit,
// moved by the exponent, stands before the decimal point.
bool AtLeastOne(std::string_view s) {
  const size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  if (mantissa[0] == '-') mantissa.remove_prefix(1);
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  // The power of ten of the first non-zero digit, before the exponent.
  const int64_t order = first < point ? static_cast<int64_t>(point - first - 1)
                                      : -static_cast<int64_t>(first - point);
  if (e == std::string_view::npos) return order >= 0;
  std::string_view exp = s.substr(e + 1);
  if (exp[0] == '+') exp.remove_prefix(1);
  int64_t exponent = 0;
  if (std::from_chars(exp.data(), exp.data() + exp.size(), exponent).ec != std::errc()) {
    return exp[0] != '-';  // an exponent beyond 64 bits decides alone
  }
  return exponent >= -order;  // not order + exponent: the exponent may be near INT64_MIN
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag |         // no recursion, however deep the input nests
    rapidjson::kParseValidateEncodingFlag |  // refuse invalid UTF-8 inside strings
    rapidjson::kParseNumbersAsStringsFlag;   // numbers keep their text; we convert them

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of the \uXXXX escape at |s[i]|, or -1 when there is none.
long EscapedUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int digit = HexValue(s[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Whether |s| is exactly one number as JSON writes it:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsNumber(std::string_view s) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

bool IsLeadingSurrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrailingSurrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool InNumber(char c) {
  return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The text as RapidJSON reads it: a memory stream whose position the handler reads.
class TextStream {
 public:
  using Ch = char;

  explicit TextStream(std::string_view text)
      : begin_(text.data()), cur_(begin_), end_(begin_ + text.size()) {}

  RAPIDJSON_FORCEINLINE Ch Peek() const { return cur_ != end_ ? *cur_ : '\0'; }
  RAPIDJSON_FORCEINLINE Ch Take() { return cur_ != end_ ? *cur_++ : '\0'; }
  RAPIDJSON_FORCEINLINE size_t Tell() const { return static_cast<size_t>(cur_ - begin_); }

  // Writing is never asked of an input stream (only in-situ parsing writes).
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

  // Whether a string read so far held the escape of a lone trailing surrogate, which
  // RapidJSON writes as that surrogate's three bytes (invalid UTF-8).
  bool LoneTrailingSurrogate() const { return lone_trailing_; }

 protected:
  const char* begin_;
  const char* cur_;
  const char* end_;
  bool lone_trailing_ = false;
};

// Dart's JSON encoder writes a lone leading surrogate as its escape, and a number may lie
// beyond double range; RapidJSON refuses the whole text for either. This stream shows
// RapidJSON \ufffd for each such escape and 0e0..0 (after the sign) for each such number,
// decided within its one pass: an escape when its backslash is taken (RapidJSON takes a
// backslash only inside a string), a number when the handler's last event was just
// before it (see LenientHandler). It looks ahead at an escape's twelve bytes and a
// number's own, and copies the text once when it first has to change a byte. Each
// replacement has the length of what it replaces, so every offset is the text's, and
// the handler takes exact texts from the original.
class LenientStream : public TextStream {
 public:
  explicit LenientStream(std::string_view text) : TextStream(text) { NumberAhead(); }

  RAPIDJSON_FORCEINLINE Ch Take() {
    if (cur_ == end_) return '\0';
    const Ch c = *cur_++;
    if (c == '\\') [[unlikely]] Backslash();
    return c;
  }

  // Called at each event: the stream stands just past a scalar or key, or on a bracket.
  // A value that follows begins past whitespace and at most two of brackets and
  // separators ("],", ",", ":", "[").
  RAPIDJSON_FORCEINLINE void NumberAhead() {
    int marks = 0;
    for (const char* p = cur_; p != end_; ++p) {
      const Ahead kind = kAhead[static_cast<unsigned char>(*p)];
      if (kind == kSpace || (kind == kMark && ++marks <= 2)) continue;
      if (kind == kNumber) CheckNumber(p);
      return;
    }
  }

 private:
  enum Ahead : uint8_t { kOther, kSpace, kMark, kNumber };
  static constexpr auto kAhead = [] {
    std::array<Ahead, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\r'}) t[c] = kSpace;
    for (unsigned char c : {'[', ']', '{', '}', ',', ':'}) t[c] = kMark;
    for (unsigned char c : {'-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}) t[c] = kNumber;
    return t;
  }();

  // A backslash inside a string has just been taken.
  [[gnu::noinline]] void Backslash() {
    if (escaped_) {  // the backslash escaped by the one before
      escaped_ = false;
    } else if (cur_ != end_ && *cur_ == '\\') {
      escaped_ = true;
    } else {
      const std::string_view text(begin_, static_cast<size_t>(end_ - begin_));
      const size_t at = Tell() - 1;
      const long unit = EscapedUnit(text, at);
      if (IsLeadingSurrogate(unit)) {
        // RapidJSON refuses a leading surrogate that no escape follows, or the escape of
        // anything but a trailing one; a broken escape after it fails as broken.
        const long next = EscapedUnit(text, at + 6);
        if (IsTrailingSurrogate(next)) {
          pair_ = true;
        } else if (next >= 0 || text.substr(at + 6, 2) != "\\u") {
          Replace(cur_, "ufffd");
        }
      } else if (IsTrailingSurrogate(unit)) {
        lone_trailing_ |= !pair_;
        pair_ = false;
      }
    }
  }

  // A number begins at |start|.
  [[gnu::noinline]] void CheckNumber(const char* start) {
    const char* end = start;
    bool exponent = false;
    while (end != end_ && InNumber(*end)) {
      exponent |= *end == 'e' || *end == 'E';
      ++end;
    }
    const char* first = *start == '-' ? start + 1 : start;
    // Without an exponent, only hundreds of digits leave double range.
    if (!exponent && end - first < 300) return;
    double d = 0;
    if (end - first >= 3 && IsNumber(std::string_view(start, static_cast<size_t>(end - start))) &&
        std::from_chars(start, end, d).ec == std::errc::result_out_of_range) {
      Replace(first, "0e" + std::string(static_cast<size_t>(end - first - 2), '0'));
    }
  }

  // Writes |with| over the bytes at |at|, in the text's copy.
  void Replace(const char* at, std::string_view with) {
    const size_t offset = static_cast<size_t>(at - begin_);
    if (copy_.empty()) {
      const size_t position = Tell();
      copy_.assign(begin_, end_);
      begin_ = copy_.data();
      cur_ = begin_ + position;
      end_ = begin_ + copy_.size();
    }
    copy_.replace(offset, with.size(), with);
  }

  std::string copy_;
  bool escaped_ = false;
  bool pair_ = false;  // the next escape ends a surrogate pair
};

template <class Stream, class Handler>
Error ParseStream(std::string_view text, Stream& stream, Handler& handler) {
  // The reader's stack starts in this frame's buffer: a platform message nests a few
  // levels, and the heap is reached only by deeper input or a long string, in chunks of
  // 4 KB (or what one growth of the stack needs) rather than RapidJSON's 64 KB.
  char stack_buffer[1024];
  rapidjson::MemoryPoolAllocator<> stack_allocator(stack_buffer, sizeof stack_buffer, 4096);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>>
      reader(&stack_allocator, 256);
  rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, handler);
  size_t offset = result.Offset();
  rapidjson::ParseErrorCode code = result.Code();
  // The stream reads a NUL byte as the end of input, so "[1]\0x" would pass: whatever
  // RapidJSON accepted must end exactly at the end of the text.
  if (result && stream.Tell() != text.size()) {
    code = rapidjson::kParseErrorDocumentRootNotSingular;
    offset = stream.Tell();
  }
  if (code == rapidjson::kParseErrorNone) return {};
  std::string description = rapidjson::GetParseError_En(code);
  if (!description.empty() && description.back() == '.') description.pop_back();
  return Error(description + " at offset " + std::to_string(offset));
}

// Forwards RapidJSON's events to |Handler| and, after each, lets the stream look at the
// value that may follow it.
template <class Handler>
struct LenientHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, LenientHandler<Handler>> {
  LenientHandler(Handler& inner, LenientStream& stream) : inner(inner), stream(stream) {}

  bool Null() { return Next(inner.Null()); }
  bool Bool(bool b) { return Next(inner.Bool(b)); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
    return Next(inner.RawNumber(s, n, copy));
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return Next(inner.String(s, n, copy));
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return Next(inner.Key(s, n, copy)); }
  bool StartObject() { return inner.StartObject(); }  // a key follows, never a number
  bool EndObject(rapidjson::SizeType n) { return Next(inner.EndObject(n)); }
  bool StartArray() { return Next(inner.StartArray()); }
  bool EndArray(rapidjson::SizeType n) { return Next(inner.EndArray(n)); }

  RAPIDJSON_FORCEINLINE bool Next(bool go_on) {
    stream.NumberAhead();
    return go_on;
  }

  Handler& inner;
  LenientStream& stream;
};

// One pass of RapidJSON over |text|; the error is the reader's description with the
// byte offset. Unless |strict|, with the two allowances of LenientStream.
template <class Handler>
Error Parse(std::string_view text, Handler& handler, bool strict = false) {
  if (strict) {
    TextStream stream(text);
    handler.Attach(&stream);
    return ParseStream(text, stream, handler);
  }
  LenientStream stream(text);
  LenientHandler<Handler> lenient(handler, stream);
  handler.Attach(&stream);
  return ParseStream(text, stream, lenient);
}

// Collects the root and the values directly inside it, with their exact texts; deeper
// events only move |depth|. Offsets are those of |text|, which are the stream's.
struct LevelHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, LevelHandler> {
  LevelHandler(std::string_view text, JsonLevel* out) : text(text), out(out) {}

  // Where the value or key that ends at the stream's position began: past the
  // whitespace and the one separator that follow the previous token.
  size_t TokenStart() const {
    size_t i = after;
    while (IsSpace(text[i]) || text[i] == ',' || text[i] == ':') ++i;
    return i;
  }

  // The value at the current level, or null below the first two levels.
  JsonValue* AddValue(JsonKind kind) {
    JsonValue* v = nullptr;
    if (depth == 0) {
      v = &out->root;
    } else if (depth == 1) {
      out->members.emplace_back();
      out->members.back().key = std::move(key);
      out->members.back().key_text = key_text;
      key.clear();
      v = &out->members.back();
    } else {
      return nullptr;
    }
    v->kind = kind;
    return v;
  }

  // A scalar, whose last byte the stream has just passed.
  JsonValue* AddScalar(JsonKind kind) {
    JsonValue* v = AddValue(kind);
    if (v == nullptr) return nullptr;
    const size_t end = stream->Tell();
    const size_t start = TokenStart();
    v->text = text.substr(start, end - start);
    after = end;
    return v;
  }

  bool Null() {
    AddScalar(JsonKind::Null);
    return true;
  }
  bool Bool(bool b) {
    if (JsonValue* v = AddScalar(JsonKind::Bool)) v->boolean = b;
    return true;
  }
  // A number's scalar is its exact text, from the original even where the reader saw
  // 0e0..0 (see LenientStream).
  bool RawNumber(const char*, rapidjson::SizeType, bool) {
    if (JsonValue* v = AddScalar(JsonKind::Number)) v->scalar.assign(v->text);
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (JsonValue* v = AddScalar(JsonKind::String)) {
      v->scalar.assign(s, n);
      v->lone_trailing = stream->LoneTrailingSurrogate();
    }
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (depth == 1) {
      key.assign(s, n);
      const size_t end = stream->Tell();
      const size_t start = TokenStart();
      key_text = text.substr(start, end - start);
      after = end;
    }
    return true;
  }
  bool StartObject() { return Open(JsonKind::Object); }
  bool StartArray() { return Open(JsonKind::Array); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  // The stream stands on the opening bracket.
  bool Open(JsonKind kind) {
    if (depth == 0) out->members.reserve(8);  // one allocation for a typical call's members
    if (depth <= 1) {
      AddValue(kind);
      open = stream->Tell();
      after = open + 1;
    }
    ++depth;
    return true;
  }

  // The stream stands on the closing bracket.
  bool Close() {
    --depth;
    if (depth <= 1) {
      const size_t end = stream->Tell() + 1;
      JsonValue& v = depth == 0 ? out->root : static_cast<JsonValue&>(out->members.back());
      // A member's opening bracket was the last one seen at its level; the root's is the
      // first non-space byte.
      const size_t start = depth == 0 ? SkipSpace(text, 0) : open;
      v.text = text.substr(start, end - start);
      after = end;
    }
    return true;
  }

  void Attach(const TextStream* s) { stream = s; }

  std::string_view text;
  JsonLevel* out;
  const TextStream* stream = nullptr;
  size_t depth = 0;
  size_t after = 0;  // just past the last token of the first two levels
  size_t open = 0;   // the opening bracket of the latest member that is an array or object
  std::string key;
  std::string_view key_text;
};

Error ReadLevel(std::string_view text, JsonLevel* level, bool strict = false) {
  LevelHandler handler(text, level);
  return Parse(text, handler, strict);
}

Error KindError(JsonKind got, const char* want) {
  return Error(std::string("cannot decode JSON ") + KindName(got) + " into " + want);
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// RapidJSON writes the escape of a lone trailing surrogate (\udc00) as the three bytes
// of that surrogate, the one way its output can be invalid UTF-8; each becomes one
// U+FFFD, as JavaScript reads it.
std::string ReplaceSurrogates(std::string s) {
  if (unicode::ValidUTF8(s)) return s;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\xED' && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Takes the decoded string from |v|, which is read once.
Error Store(JsonValue& v, std::string* out) {
  if (v.kind == JsonKind::Null) return {};
  if (v.kind != JsonKind::String) return KindError(v.kind, "a string");
  *out = v.lone_trailing ? ReplaceSurrogates(std::move(v.scalar)) : std::move(v.scalar);
  return {};
}

Error Store(const JsonValue& v, int64_t* out) {
  if (v.kind == JsonKind::Null) return {};
  if (v.kind != JsonKind::Number) return KindError(v.kind, "a 64-bit integer");
  const char* end = v.scalar.data() + v.scalar.size();
  int64_t n = 0;
  const auto r = std::from_chars(v.scalar.data(), end, n);
  if (r.ec != std::errc() || r.ptr != end) {
    return Error("cannot decode JSON number " + v.scalar + " into a 64-bit integer");
  }
  *out = n;
  return {};
}

Error Store(const JsonValue& v, double* out) {
  if (v.kind == JsonKind::Null) return {};
  if (v.kind != JsonKind::Number) return KindError(v.kind, "a number");
  const char* end = v.scalar.data() + v.scalar.size();
  double d = 0;
  const auto r = std::from_chars(v.scalar.data(), end, d);
  if (r.ec == std::errc::result_out_of_range && !AtLeastOne(v.scalar)) {
    // Too small for a double: it reads as zero, as a JavaScript reader would.
    d = v.scalar[0] == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != end) {
    return Error("cannot decode JSON number " + v.scalar + " into a number");
  }
  *out = d;
  return {};
}

Error Store(const JsonValue& v, bool* out) {
  if (v.kind == JsonKind::Null) return {};
  if (v.kind != JsonKind::Bool) return KindError(v.kind, "a boolean");
  *out = v.boolean;
  return {};
}

Error Store(const JsonValue& v, RawJSON* out) {
  out->text.assign(v.text);
  return {};
}

Error DecodeArray(std::string_view text, std::vector<RawJSON>* out) {
  JsonLevel level;
  if (Error err = ReadLevel(text, &level)) return err;
  if (level.root.kind == JsonKind::Null) return {};
  if (level.root.kind != JsonKind::Array) return KindError(level.root.kind, "an array");
  out->clear();
  out->reserve(level.members.size());
  for (const JsonMember& m : level.members) out->push_back(RawJSON{std::string(m.text)});
  return {};
}

Error Store(const JsonValue& v, std::vector<RawJSON>* out) {
  if (v.kind == JsonKind::Null) return {};
  if (v.kind != JsonKind::Array) return KindError(v.kind, "an array");
  return DecodeArray(v.text, out);
}

// Reads the root of |source|, after checking that the source holds JSON text at all.
Error ReadSource(const JSONSource& source, JsonLevel* level) {
  if (source.OtherType() != nullptr) {
    return Error(std::string("expected a RawJSON value, got ") + source.OtherType());
  }
  return ReadLevel(source.Text(), level);
}

template <class T>
Error DecodeScalar(const JSONSource& source, T* out) {
  JsonLevel level;
  if (Error err = ReadSource(source, &level)) return err;
  return Store(level.root, out);
}

const char* ValueTypeName(const Value& value) {
  return std::visit(
      [](const auto& v) -> const char* {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return "empty value";
        if constexpr (std::is_same_v<T, bool>) return "bool";
        if constexpr (std::is_same_v<T, int64_t>) return "int64";
        if constexpr (std::is_same_v<T, double>) return "double";
        if constexpr (std::is_same_v<T, std::string>) return "string";
        if constexpr (std::is_same_v<T, List>) return "List";
        if constexpr (std::is_same_v<T, Map>) return "Map";
        if constexpr (std::is_same_v<T, Record>) return "Record";
        if constexpr (std::is_same_v<T, Bytes>) return "Uint8List";
        if constexpr (std::is_same_v<T, Int32List>) return "Int32List";
        if constexpr (std::is_same_v<T, Int64List>) return "Int64List";
        if constexpr (std::is_same_v<T, Float32List>) return "Float32List";
        if constexpr (std::is_same_v<T, Float64List>) return "Float64List";
        return "RawJSON";
      },
      value.AsVariant());
}

// Writing
// -------
// The writer is hand-written: the wire needs the extra escapes and the JavaScript
// number form, which no JSON library of ours produces.

void AppendHex4(std::string& out, unsigned c) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
}

// Appends the escape of the byte at |s[i]| if it needs one beyond what JSON requires
// (< > & U+2028 U+2029); returns the number of bytes it stood for, or 0.
size_t AppendExtraEscape(std::string& out, std::string_view s, size_t i) {
  const char c = s[i];
  if (c == '<' || c == '>' || c == '&') {
    AppendHex4(out, static_cast<unsigned char>(c));
    return 1;
  }
  if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
      (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
    AppendHex4(out, s[i + 2] == '\xA8' ? 0x2028 : 0x2029);
    return 3;
  }
  return 0;
}

// Whether the byte may need an escape: JSON's own, or a first byte of the extra ones.
bool NeedsEscapeCheck(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' ||
         c == '&' || c == '\xE2';
}

void AppendString(std::string& out, std::string_view s) {
  std::string valid;
  if (!unicode::ValidUTF8(s)) {
    valid = unicode::ToValidUTF8(s);
    s = valid;
  }
  out += '"';
  out.reserve(out.size() + s.size() + 1);
  for (size_t i = 0; i < s.size();) {
    // Copy the run of bytes that need no escape in one go: keystrokes re-send whole
    // texts, so this loop is on the hot path.
    size_t run = i;
    while (run < s.size() && !NeedsEscapeCheck(s[run])) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const char c = s[i];
    if (const size_t n = AppendExtraEscape(out, s, i)) {
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          AppendHex4(out, static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
    ++i;
  }
  out += '"';
}

// The shortest round-trip digits of |d| in the form JavaScript prints numbers.
void AppendDouble(std::string& out, double d) {
  if (d == 0) {  // -0 included
    out += '0';
    return;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // -d.ddde±xx
  if (sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp = sci.substr(e + 1);
  if (exp[0] == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);

  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point relative to the digits
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<size_t>(n));
    out += '.';
    out.append(digits, static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(n - 1));
  }
}

// Copies a RawJSON that RapidJSON has accepted, dropping whitespace between tokens and
// applying the extra escapes inside strings; escapes already in the text stay as they are.
void AppendCompacted(std::string& out, std::string_view s) {
  bool in_string = false;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (!in_string) {
      if (!IsSpace(c)) out += c;
      if (c == '"') in_string = true;
      ++i;
      continue;
    }
    if (c == '\\') {
      out.append(s, i, 2);
      i += 2;
      continue;
    }
    if (c == '"') in_string = false;
    if (const size_t n = AppendExtraEscape(out, s, i)) {
      i += n;
      continue;
    }
    out += c;
    ++i;
  }
}

struct NullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NullHandler> {
  void Attach(const TextStream*) {}
};

Error AppendRawJSON(std::string& out, const RawJSON& raw) {
  if (raw.text.empty()) {
    out += "null";
    return {};
  }
  NullHandler handler;
  if (Error err = Parse(raw.text, handler)) return Error::Wrap("json: invalid RawJSON", err);
  AppendCompacted(out, raw.text);
  return {};
}

Error AppendValue(std::string& out, const Value& value) {
  return std::visit(
      [&out](const auto& v) -> Error {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          char buf[24];
          out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
        } else if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(v)) return Error("json: unsupported value: NaN");
          if (std::isinf(v))
            return Error(v > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
          AppendDouble(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          AppendString(out, v);
        } else if constexpr (std::is_same_v<T, List> || IsTypedList<T>) {
          // A typed list's numbers convert to values one at a time.
          out += '[';
          for (size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ',';
            if (Error err = AppendValue(out, v[i])) return err;
          }
          out += ']';
        } else if constexpr (std::is_same_v<T, Map> || std::is_same_v<T, Record>) {
          // A Map iterates sorted by key; a Record in declaration order.
          const auto& members = [&v]() -> const auto& {
            if constexpr (std::is_same_v<T, Map>)
              return v;
            else
              return v.fields;
          }
          ();
          out += '{';
          bool first = true;
          for (const auto& [key, item] : members) {
            if (!first) out += ',';
            first = false;
            AppendString(out, key);
            out += ':';
            if (Error err = AppendValue(out, item)) return err;
          }
          out += '}';
        } else {
          static_assert(std::is_same_v<T, RawJSON>);
          return AppendRawJSON(out, v);
        }
        return {};
      },
      value.AsVariant());
}

}  // namespace

Result<std::string> EncodeJSON(const Value& value) {
  std::string out;
  if (Error err = AppendValue(out, value)) return {{}, err};
  return {std::move(out), {}};
}

Error AppendJSON(std::string& out, const Value& value) { return AppendValue(out, value); }

JSONSource::JSONSource(const Value& value) {
  if (const RawJSON* raw = value.Get<RawJSON>()) {
    text_ = raw->text;
  } else {
    other_type_ = ValueTypeName(value);
  }
}

Error DecodeJSON(JSONSource source, std::initializer_list<JSONField> fields) {
  JsonLevel level;
  if (Error err = ReadSource(source, &level)) return err;
  if (level.root.kind == JsonKind::Null) return {};
  if (level.root.kind != JsonKind::Object) return KindError(level.root.kind, "an object");
  for (JsonMember& member : level.members) {
    const JSONField* match = nullptr;
    for (const JSONField& f : fields) {
      if (f.Key() == member.key) {
        match = &f;
        break;
      }
    }
    for (const JSONField* f = fields.begin(); match == nullptr && f != fields.end(); ++f) {
      if (EqualFoldASCII(f->Key(), member.key)) match = f;
    }
    if (match == nullptr) continue;
    Error err =
        std::visit([&member](auto* out) { return Store(member, out); }, match->Destination());
    if (err) return Error::Wrap("field '" + std::string(match->Key()) + "'", err);
  }
  return {};
}

Error DecodeJSON(JSONSource source, std::string* out) { return DecodeScalar(source, out); }
Error DecodeJSON(JSONSource source, int64_t* out) { return DecodeScalar(source, out); }
Error DecodeJSON(JSONSource source, double* out) { return DecodeScalar(source, out); }
Error DecodeJSON(JSONSource source, bool* out) { return DecodeScalar(source, out); }

Error SplitJSON(std::string_view text, std::vector<JSONPart>* parts, bool strict) {
  parts->clear();
  JsonLevel level;
  if (Error err = ReadLevel(text, &level, strict)) return err;
  parts->push_back({level.root.kind, {}, {}, level.root.text});
  for (JsonMember& m : level.members) {
    parts->push_back({m.kind, std::move(m.key), m.key_text, m.text});
  }
  return {};
}

Error DecodeJSON(JSONSource source, std::vector<RawJSON>* out) {
  if (source.OtherType() != nullptr) {
    return Error(std::string("expected a RawJSON value, got ") + source.OtherType());
  }
  return DecodeArray(source.Text(), out);
}

}  // namespace flutter::plugin

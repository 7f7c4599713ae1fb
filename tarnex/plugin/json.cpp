#include "tarnex/plugin/json.hpp"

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
// RapidJSON validates the text. Its SAX events carry no source offsets, so the exact
// text of each member or element is found afterwards by the small hand-written scanner
// below, which runs only over text that RapidJSON has accepted and therefore checks
// nothing. Only one level is ever taken apart: a nested value stays text (RawJSON)
// until a handler decodes it in turn, so no input can make us recurse deeply.

enum class jsonKind { Null, Bool, Number, String, Array, Object };

const char* kindName(jsonKind kind) {
  switch (kind) {
    case jsonKind::Null:
      return "null";
    case jsonKind::Bool:
      return "boolean";
    case jsonKind::Number:
      return "number";
    case jsonKind::String:
      return "string";
    case jsonKind::Array:
      return "array";
    case jsonKind::Object:
      return "object";
  }
  return "value";
}

struct jsonValue {
  jsonKind kind = jsonKind::Null;
  std::string scalar;  // a string decoded, or a number's text
  bool boolean = false;
  std::string_view text;  // the exact text (members and elements only)
};

struct jsonMember : jsonValue {
  std::string key;  // decoded; empty for array elements
};

// A JSON text taken apart one level deep.
struct jsonLevel {
  jsonValue root;
  std::vector<jsonMember> members;  // of the root object or array
};

// Collects the root and the values directly inside it; deeper events only move |depth|.
struct levelHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, levelHandler> {
  explicit levelHandler(jsonLevel* out) : out(out) {}

  bool value(jsonKind kind, std::string_view scalar = {}, bool boolean = false) {
    jsonValue* v = nullptr;
    if (depth == 0) {
      v = &out->root;
    } else if (depth == 1) {
      out->members.emplace_back();
      out->members.back().key = std::move(key);
      key.clear();
      v = &out->members.back();
    } else {
      return true;
    }
    v->kind = kind;
    v->scalar.assign(scalar);
    v->boolean = boolean;
    return true;
  }

  bool Null() { return value(jsonKind::Null); }
  bool Bool(bool b) { return value(jsonKind::Bool, {}, b); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    return value(jsonKind::Number, {s, n});
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return value(jsonKind::String, {s, n});
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (depth == 1) key.assign(s, n);
    return true;
  }
  bool StartObject() { return open(jsonKind::Object); }
  bool StartArray() { return open(jsonKind::Array); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  bool open(jsonKind kind) {
    value(kind);
    ++depth;
    return true;
  }

  bool close() {
    --depth;
    return true;
  }

  jsonLevel* out;
  size_t depth = 0;
  std::string key;
};

constexpr unsigned parseFlags =
    rapidjson::kParseIterativeFlag |         // no recursion, however deep the input nests
    rapidjson::kParseValidateEncodingFlag |  // refuse invalid UTF-8 inside strings
    rapidjson::kParseNumbersAsStringsFlag;   // numbers keep their text; we convert them

// Runs RapidJSON over |text| with |handler|; the error is the reader's description
// with the byte offset.
template <class Handler>
Error parse(std::string_view text, Handler& handler) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  rapidjson::ParseResult result = reader.Parse<parseFlags>(stream, handler);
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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// |s[i]| is the opening quote; returns the index after the closing one.
size_t skipString(std::string_view s, size_t i) {
  for (++i; s[i] != '"'; ++i) {
    if (s[i] == '\\') ++i;
  }
  return i + 1;
}

// Returns the index just after the value that starts at |s[i]|.
size_t skipValue(std::string_view s, size_t i) {
  if (s[i] == '"') return skipString(s, i);
  if (s[i] != '[' && s[i] != '{') {
    while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;
    return i;
  }
  size_t depth = 0;
  do {
    const char c = s[i];
    if (c == '"') {
      i = skipString(s, i);
      continue;
    }
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
    ++i;
  } while (depth > 0);
  return i;
}

// Fills the exact text of each member of an object or array root.
void findMemberTexts(std::string_view s, jsonLevel& level) {
  const bool object = level.root.kind == jsonKind::Object;
  size_t i = skipSpace(s, 0) + 1;  // past the opening bracket
  for (jsonMember& member : level.members) {
    i = skipSpace(s, i);
    if (object) {
      i = skipSpace(s, skipString(s, i));
      i = skipSpace(s, i + 1);  // past the colon
    }
    const size_t end = skipValue(s, i);
    member.text = s.substr(i, end - i);
    i = skipSpace(s, end) + 1;  // past the comma or the closing bracket
  }
}

Error readLevel(std::string_view text, jsonLevel* level) {
  levelHandler handler(level);
  if (Error err = parse(text, handler)) return err;
  if (level->root.kind == jsonKind::Array || level->root.kind == jsonKind::Object) {
    findMemberTexts(text, *level);
  }
  return {};
}

Error kindError(jsonKind got, const char* want) {
  return Error(std::string("cannot decode JSON ") + kindName(got) + " into " + want);
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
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
std::string replaceSurrogates(std::string s) {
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

Error store(const jsonValue& v, std::string* out) {
  if (v.kind == jsonKind::Null) return {};
  if (v.kind != jsonKind::String) return kindError(v.kind, "a string");
  *out = replaceSurrogates(v.scalar);
  return {};
}

Error store(const jsonValue& v, int64_t* out) {
  if (v.kind == jsonKind::Null) return {};
  if (v.kind != jsonKind::Number) return kindError(v.kind, "a 64-bit integer");
  const char* end = v.scalar.data() + v.scalar.size();
  int64_t n = 0;
  const auto r = std::from_chars(v.scalar.data(), end, n);
  if (r.ec != std::errc() || r.ptr != end) {
    return Error("cannot decode JSON number " + v.scalar + " into a 64-bit integer");
  }
  *out = n;
  return {};
}

Error store(const jsonValue& v, double* out) {
  if (v.kind == jsonKind::Null) return {};
  if (v.kind != jsonKind::Number) return kindError(v.kind, "a number");
  const char* end = v.scalar.data() + v.scalar.size();
  double d = 0;
  const auto r = std::from_chars(v.scalar.data(), end, d);
  if (r.ec == std::errc::result_out_of_range &&
      (v.scalar.find("e-") != std::string::npos || v.scalar.find("E-") != std::string::npos)) {
    // Too small for a double: it reads as zero, as a JavaScript reader would.
    d = v.scalar[0] == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != end) {
    return Error("cannot decode JSON number " + v.scalar + " into a number");
  }
  *out = d;
  return {};
}

Error store(const jsonValue& v, bool* out) {
  if (v.kind == jsonKind::Null) return {};
  if (v.kind != jsonKind::Bool) return kindError(v.kind, "a boolean");
  *out = v.boolean;
  return {};
}

Error store(const jsonValue& v, RawJSON* out) {
  out->text.assign(v.text);
  return {};
}

Error decodeArray(std::string_view text, std::vector<RawJSON>* out) {
  jsonLevel level;
  if (Error err = readLevel(text, &level)) return err;
  if (level.root.kind == jsonKind::Null) return {};
  if (level.root.kind != jsonKind::Array) return kindError(level.root.kind, "an array");
  out->clear();
  out->reserve(level.members.size());
  for (const jsonMember& m : level.members) out->push_back(RawJSON{std::string(m.text)});
  return {};
}

Error store(const jsonValue& v, std::vector<RawJSON>* out) {
  if (v.kind == jsonKind::Null) return {};
  if (v.kind != jsonKind::Array) return kindError(v.kind, "an array");
  return decodeArray(v.text, out);
}

// Reads the root of |source|, after checking that the source holds JSON text at all.
Error readSource(const JSONSource& source, jsonLevel* level) {
  if (source.otherType() != nullptr) {
    return Error(std::string("expected a RawJSON value, got ") + source.otherType());
  }
  return readLevel(source.text(), level);
}

template <class T>
Error decodeScalar(const JSONSource& source, T* out) {
  jsonLevel level;
  if (Error err = readSource(source, &level)) return err;
  return store(level.root, out);
}

const char* valueTypeName(const Value& value) {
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
        return "RawJSON";
      },
      value.variant());
}

// Writing
// -------
// The writer is hand-written: the wire needs the extra escapes and the JavaScript
// number form, which no JSON library of ours produces.

void appendHex4(std::string& out, unsigned c) {
  static constexpr char hex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
}

// Appends the escape of the byte at |s[i]| if it needs one beyond what JSON requires
// (< > & U+2028 U+2029); returns the number of bytes it stood for, or 0.
size_t appendExtraEscape(std::string& out, std::string_view s, size_t i) {
  const char c = s[i];
  if (c == '<' || c == '>' || c == '&') {
    appendHex4(out, static_cast<unsigned char>(c));
    return 1;
  }
  if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
      (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
    appendHex4(out, s[i + 2] == '\xA8' ? 0x2028 : 0x2029);
    return 3;
  }
  return 0;
}

// Whether the byte may need an escape: JSON's own, or a first byte of the extra ones.
bool needsEscapeCheck(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' ||
         c == '&' || c == '\xE2';
}

void appendString(std::string& out, std::string_view s) {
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
    while (run < s.size() && !needsEscapeCheck(s[run])) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const char c = s[i];
    if (const size_t n = appendExtraEscape(out, s, i)) {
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
          appendHex4(out, static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
    ++i;
  }
  out += '"';
}

// The shortest round-trip digits of |d| in the form JavaScript prints numbers.
void appendDouble(std::string& out, double d) {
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
void appendCompacted(std::string& out, std::string_view s) {
  bool inString = false;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (!inString) {
      if (!isSpace(c)) out += c;
      if (c == '"') inString = true;
      ++i;
      continue;
    }
    if (c == '\\') {
      out.append(s, i, 2);
      i += 2;
      continue;
    }
    if (c == '"') inString = false;
    if (const size_t n = appendExtraEscape(out, s, i)) {
      i += n;
      continue;
    }
    out += c;
    ++i;
  }
}

struct nullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, nullHandler> {};

Error appendRawJSON(std::string& out, const RawJSON& raw) {
  if (raw.text.empty()) {
    out += "null";
    return {};
  }
  nullHandler handler;
  if (Error err = parse(raw.text, handler)) return Error::Wrap("json: invalid RawJSON", err);
  appendCompacted(out, raw.text);
  return {};
}

Error appendValue(std::string& out, const Value& value) {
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
          appendDouble(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendString(out, v);
        } else if constexpr (std::is_same_v<T, List>) {
          out += '[';
          for (size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ',';
            if (Error err = appendValue(out, v[i])) return err;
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
            appendString(out, key);
            out += ':';
            if (Error err = appendValue(out, item)) return err;
          }
          out += '}';
        } else {
          static_assert(std::is_same_v<T, RawJSON>);
          return appendRawJSON(out, v);
        }
        return {};
      },
      value.variant());
}

}  // namespace

Result<std::string> EncodeJSON(const Value& value) {
  std::string out;
  if (Error err = appendValue(out, value)) return {{}, err};
  return {std::move(out), {}};
}

Error AppendJSON(std::string& out, const Value& value) { return appendValue(out, value); }

JSONSource::JSONSource(const Value& value) {
  if (const RawJSON* raw = value.Get<RawJSON>()) {
    text_ = raw->text;
  } else {
    otherType_ = valueTypeName(value);
  }
}

Error DecodeJSON(JSONSource source, std::initializer_list<JSONField> fields) {
  jsonLevel level;
  if (Error err = readSource(source, &level)) return err;
  if (level.root.kind == jsonKind::Null) return {};
  if (level.root.kind != jsonKind::Object) return kindError(level.root.kind, "an object");
  for (const jsonMember& member : level.members) {
    const JSONField* match = nullptr;
    for (const JSONField& f : fields) {
      if (f.key() == member.key) {
        match = &f;
        break;
      }
    }
    for (const JSONField* f = fields.begin(); match == nullptr && f != fields.end(); ++f) {
      if (equalFoldASCII(f->key(), member.key)) match = f;
    }
    if (match == nullptr) continue;
    Error err = std::visit([&member](auto* out) { return store(member, out); }, match->target());
    if (err) return Error::Wrap("field '" + std::string(match->key()) + "'", err);
  }
  return {};
}

Error DecodeJSON(JSONSource source, std::string* out) { return decodeScalar(source, out); }
Error DecodeJSON(JSONSource source, int64_t* out) { return decodeScalar(source, out); }
Error DecodeJSON(JSONSource source, double* out) { return decodeScalar(source, out); }
Error DecodeJSON(JSONSource source, bool* out) { return decodeScalar(source, out); }

Error DecodeJSON(JSONSource source, std::vector<RawJSON>* out) {
  if (source.otherType() != nullptr) {
    return Error(std::string("expected a RawJSON value, got ") + source.otherType());
  }
  return decodeArray(source.text(), out);
}

}  // namespace flutter::plugin

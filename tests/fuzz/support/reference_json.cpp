#include "tests/fuzz/support/reference_json.hpp"

#include <cstdint>

#include "tarnex/internal/rapidjson/rapidjson.hpp"
#include "tarnex/plugin/json.hpp"
#include "tests/fuzz/support/check.hpp"

namespace tarnex::fuzz {

namespace {

using flutter::Error;
using flutter::plugin::JSONKind;
using flutter::plugin::JSONPart;
using flutter::plugin::SplitJSON;

// The length of the well-formed UTF-8 sequence at |s[i]|, or 0.
size_t SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const size_t left = s.size() - i;
  const uint8_t b0 = b(0);
  const auto cont = [&](size_t k, uint8_t lo = 0x80, uint8_t hi = 0xBF) {
    return k < left && b(k) >= lo && b(k) <= hi;
  };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  // The ranges of the Unicode standard's table of well-formed byte sequences.
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b0 >= 0xE1 && b0 <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// The reader's kinds follow Invalid in the same order.
JsonKind KindOf(JSONKind kind) {
  static_assert(static_cast<int>(JsonKind::Null) == static_cast<int>(JSONKind::Null) + 1 &&
                static_cast<int>(JsonKind::Object) == static_cast<int>(JSONKind::Object) + 1);
  return static_cast<JsonKind>(static_cast<int>(kind) + 1);
}

// The two refusals of strict reading that the lenient reader's allowances answer.
bool AllowanceRefusal(const Error& err) {
  const std::string& t = err.Text();
  return t.rfind("The surrogate pair in string is invalid at offset ", 0) == 0 ||
         t.rfind("Number too big to be stored in double at offset ", 0) == 0;
}

bool SameParts(const std::vector<JSONPart>& a, const std::vector<JSONPart>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].key != b[i].key || a[i].key_text != b[i].key_text ||
        a[i].text != b[i].text) {
      return false;
    }
  }
  return true;
}

// Whether the JSON text |s| (valid) has whitespace outside its strings.
bool HasWhitespace(std::string_view s) {
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      if (c == '\\') ++i;
      if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return true;
    }
  }
  return false;
}

JsonShape ShapeOf(const Error& err, std::vector<JSONPart>& parts) {
  JsonShape shape;
  if (err) return shape;
  shape.kind = KindOf(parts[0].kind);
  for (size_t i = 1; i < parts.size(); ++i) {
    shape.members.push_back({parts[i].key_text, std::move(parts[i].key), parts[i].text});
  }
  return shape;
}

}  // namespace

bool IsUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

JsonShape ReadShape(std::string_view text) {
  std::vector<JSONPart> strict;
  std::vector<JSONPart> lenient;
  const Error strict_err = SplitJSON(text, &strict, true);
  const Error lenient_err = SplitJSON(text, &lenient);
  if (!strict_err && (lenient_err || !SameParts(strict, lenient))) {
    Fail("the reader's allowances change a text that needs none: " + lenient_err.Text(), text);
  }
  if (strict_err && !AllowanceRefusal(strict_err) && lenient_err.Text() != strict_err.Text()) {
    Fail("the reader's allowances accept more than they name: " + lenient_err.Text() + " for " +
             strict_err.Text(),
         text);
  }
  return ShapeOf(lenient_err, lenient);
}

JsonShape ReadPartShape(std::string_view text) {
  std::vector<JSONPart> parts;
  const Error err = SplitJSON(text, &parts);
  return ShapeOf(err, parts);
}

std::string WireProblem(std::string_view text) {
  // Only whether the reader takes it: the writer is under test here, not the reader. So
  // RapidJSON's strict reader, built here without coverage tracing, answers first; only a
  // text it refuses goes to the library's reader, whose two allowances may still take it.
  constexpr unsigned kStrict =
      rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::BaseReaderHandler<> ignore;
  if (rapidjson::Reader().Parse<kStrict>(stream, ignore).IsError()) {
    std::vector<JSONPart> parts;
    if (SplitJSON(text, &parts)) return "not valid JSON";
  }
  if (HasWhitespace(text)) return "whitespace between tokens";
  if (!IsUTF8(text)) return "invalid UTF-8";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x20) return "a raw control character";
    if (c == '<' || c == '>' || c == '&') return "an unescaped <, > or &";
    // Byte by byte: a comparison of three-byte strings at every byte is most of a run.
    if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      return "an unescaped U+2028 or U+2029";
    }
  }
  return "";
}

}  // namespace tarnex::fuzz

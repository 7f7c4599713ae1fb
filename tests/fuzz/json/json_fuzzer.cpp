// The JSON reader and writer (tarnex/plugin/json.hpp) on arbitrary bytes:
//  - the reader accepts exactly what the reference reading (reference_json.hpp) accepts, and
//    finds the same members, also when a handler asks for them by key;
//  - the value it reads, written back, is wire-clean JSON that reads back to the same
//    value: numbers compared by the text the reader keeps, values nested deeper than
//    kMaxDepth as RawJSON compacted; the input written as a RawJSON likewise;
//  - a number read as a double or a 64-bit integer reads back from its written form as
//    the same number, the one strtod reads; one beyond double fails as a number;
//  - the input bytes as a string are written wire-clean and read back, invalid UTF-8 as
//    U+FFFD.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tarnex/internal/unicode/utf8.hpp"
#include "tarnex/plugin/json.hpp"
#include "tests/fuzz/support/check.hpp"
#include "tests/fuzz/support/reference_json.hpp"

namespace tarnex::fuzz {
namespace {

using flutter::Error;
using flutter::List;
using flutter::Map;
using flutter::RawJSON;
using flutter::Record;
using flutter::Value;
using flutter::plugin::DecodeJSON;
using flutter::plugin::EncodeJSON;
using flutter::plugin::JSONSource;

// Deeper values stay RawJSON: the writer recurses over a Value tree.
constexpr int kMaxDepth = 24;

void RequireWire(std::string_view written, std::string_view from) {
  const std::string problem = WireProblem(written);
  if (!problem.empty()) Fail("the writer wrote " + problem + ": " + Printable(written), from);
}

std::string Written(const Value& value, std::string_view from) {
  auto [text, err] = EncodeJSON(value);
  if (err) Fail("the writer refused a value the reader gave: " + err.Text(), from);
  RequireWire(text, from);
  return text;
}

std::string_view Trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The kind the reader sees, from a string target: a JSON string fills it, null leaves it
// alone, anything else fails with the documented "cannot decode JSON <kind> into a string".
JsonKind ReaderKind(std::string_view text, std::string* str) {
  std::string s = "\xFF";  // never the result of a decode, which is valid UTF-8
  const Error err = DecodeJSON(JSONSource(text), &s);
  if (!err) {
    if (s == "\xFF") return JsonKind::Null;
    *str = std::move(s);
    return JsonKind::String;
  }
  static const struct {
    const char* text;
    JsonKind kind;
  } kinds[] = {{"cannot decode JSON number into a string", JsonKind::Number},
               {"cannot decode JSON boolean into a string", JsonKind::Bool},
               {"cannot decode JSON array into a string", JsonKind::Array},
               {"cannot decode JSON object into a string", JsonKind::Object}};
  for (const auto& k : kinds) {
    if (err.Text() == k.text) return k.kind;
  }
  return JsonKind::Invalid;
}

void CheckNumber(std::string_view number) {
  const std::string text(number);
  // A number beyond double fails as a double, with the documented error (and as an
  // integer); one too small for a double reads as zero, as strtod reads it.
  double d = 0;
  const Error err = DecodeJSON(JSONSource(text), &d);
  const double want = std::strtod(text.c_str(), nullptr);
  if (std::isinf(want)) {
    Require(err.Text() == "cannot decode JSON number " + text + " into a number",
            "a number beyond double gives: " + err.Text(), text);
    return;
  }
  Require(!err, "an accepted number is no double: " + err.Text(), text);
  Require(d == want, "the reader's double is not strtod's", text);
  double again = 1;
  const std::string written = Written(Value(d), text);
  Require(!DecodeJSON(JSONSource(written), &again) && again == d,
          "a double does not read back from " + written, text);

  int64_t n = 0;
  if (!DecodeJSON(JSONSource(text), &n)) {
    const std::string written = Written(Value(n), text);
    Require(written == std::to_string(n), "an integer is written as " + written, text);
    int64_t again = 1;
    Require(!DecodeJSON(JSONSource(written), &again) && again == n, "an integer does not read back",
            text);
  }
}

// Members that a handler asks for by key get the text the independent reader found, when
// no two keys are equal without regard to case (where the last match would win).
void CheckFieldLookup(std::string_view text, const JsonShape& shape) {
  auto fold = [](std::string s, bool upper) {
    for (char& c : s) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  for (size_t i = 0; i < shape.members.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (fold(shape.members[i].raw_key, false) == fold(shape.members[j].raw_key, false)) return;
    }
  }
  for (const JsonMember& m : shape.members) {
    for (const std::string& key : {m.raw_key, fold(m.raw_key, true), fold(m.raw_key, false)}) {
      RawJSON raw{"unset"};
      const Error err = DecodeJSON(JSONSource(text), {{key, &raw}});
      if (err || raw.text != m.text) {
        Fail("field '" + Printable(key) + "' gives " + Printable(raw.text) + " for " +
                 Printable(m.text),
             text);
      }
    }
  }
}

// How much ReadTree checks on its way: everything for the input, only the tree for the
// texts written from it, whose lookups and numbers the input's reading checked already.
enum class Checks { kAll, kTreeOnly };

// The value the reader gives for |text|, which it has accepted.
Value ReadTree(std::string_view text, int depth, Checks checks) {
  std::string str;
  const JsonKind kind = ReaderKind(text, &str);
  Require(kind != JsonKind::Invalid, "the reader refuses a part of what it accepted", text);
  if (depth >= kMaxDepth && (kind == JsonKind::Array || kind == JsonKind::Object)) {
    return RawJSON{Written(RawJSON{std::string(text)}, text)};
  }
  switch (kind) {
    case JsonKind::Null:
      return Value();
    case JsonKind::String:
      return Value(std::move(str));
    case JsonKind::Bool: {
      bool b = false;
      Require(!DecodeJSON(JSONSource(text), &b), "a boolean does not decode", text);
      return Value(b);
    }
    case JsonKind::Number:
      if (checks == Checks::kAll) CheckNumber(Trim(text));
      return RawJSON{std::string(Trim(text))};
    case JsonKind::Array: {
      std::vector<RawJSON> elements;
      Require(!DecodeJSON(JSONSource(text), &elements), "an array does not decode", text);
      const JsonShape shape = ReadPartShape(text);
      Require(shape.members.size() == elements.size(), "the readers count elements apart", text);
      List list;
      for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].text != shape.members[i].text) {
          Fail("element " + std::to_string(i) + " is " + Printable(elements[i].text), text);
        }
        list.push_back(ReadTree(elements[i].text, depth + 1, checks));
      }
      return list;
    }
    case JsonKind::Object: {
      const JsonShape shape = ReadPartShape(text);
      if (checks == Checks::kAll) CheckFieldLookup(text, shape);
      Record record;
      for (const JsonMember& m : shape.members) {
        std::string key;
        Require(!DecodeJSON(JSONSource(m.key_token), &key), "a key does not decode", text);
        record.fields.emplace_back(std::move(key), ReadTree(m.text, depth + 1, checks));
      }
      return record;
    }
    case JsonKind::Invalid:
      break;
  }
  std::abort();
}

void CheckBytesAsString(std::string_view input) {
  const std::string text(input);
  const std::string written = Written(Value(text), input);
  std::string back;
  Require(!DecodeJSON(JSONSource(written), &back) && back == flutter::unicode::ToValidUTF8(text),
          "a string does not read back from " + Printable(written), input);
  // As a map's and a record's key (a string value in a list is written as above). Keys
  // are escaped by the same code as values, which the whole text went through above: a
  // start of it is enough to check how keys are put.
  const std::string start = text.substr(0, 16);
  Written(Map{{start, List{Record{{{start, Value()}}}}}}, input);
}

}  // namespace
}  // namespace tarnex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnex::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckBytesAsString(input);

  const JsonShape shape = ReadShape(input);
  std::string ignored;
  const bool accepted = ReaderKind(input, &ignored) != JsonKind::Invalid;
  Require(accepted == (shape.kind != JsonKind::Invalid),
          accepted ? "the reader accepts what is not JSON" : "the reader refuses valid JSON",
          input);
  if (!accepted) return 0;

  const flutter::Value value = ReadTree(input, 0, Checks::kAll);
  const std::string written = Written(value, input);
  Require(ReadTree(written, 0, Checks::kTreeOnly) == value,
          "the value changed on its way back: " + Printable(written), input);
  const std::string compacted = Written(flutter::RawJSON{std::string(input)}, input);
  Require(ReadTree(compacted, 0, Checks::kTreeOnly) == value,
          "the value changed in the RawJSON " + Printable(compacted), input);
  Require(Written(flutter::RawJSON{compacted}, input) == compacted,
          "compacting twice changes the text", input);
  return 0;
}

#pragma once

// JSON as it travels on the system channels: the writer that every JSON codec uses,
// and the readers with which handlers turn a RawJSON argument into their own records.
//
// Reading accepts exactly the texts that RFC 8259 accepts (no comments, trailing
// commas, NaN, leading zeros, unescaped control characters, invalid UTF-8 or trailing
// garbage). Two things the RFC leaves to an implementation never fail a whole text,
// since Dart's encoder writes both: a \u escape of a lone surrogate reads as U+FFFD,
// and a number beyond double range is kept as its text (only a double or integer
// target then fails). RapidJSON, which reads the numbers, refuses a few within range:
// one whose digits before the decimal point pass double range on their own (with a
// negative exponent), and a zero whose exponent passes 308 plus its digits after the
// point (0e400 and 0.0e310 are refused).
//
// All functions are pure and may be called from any thread.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarnex/error.hpp"
#include "tarnex/plugin/value.hpp"

namespace flutter::plugin {

// Writes |value| as compact JSON (no whitespace between tokens):
//  - empty as null; bool as true/false; int64 in decimal;
//  - double in the shortest form that reads back to the same value, as JavaScript
//    prints numbers: 1 (not 1.0), 0.6, 96.00000000000001, 1e-7, 1e+21; -0 as 0;
//  - text as a JSON string in which, besides what JSON requires, < > & U+2028 U+2029
//    are written as \u003c \u003e \u0026 \u2028 \u2029 and each byte that is not
//    valid UTF-8 becomes U+FFFD;
//  - List and the typed lists (Bytes included) as arrays; Map as an object sorted by
//    key; Record as an object with its fields in declaration order;
//  - RawJSON copied with its insignificant whitespace removed and the extra escapes
//    above applied inside its strings; a zero-length RawJSON (an absent value) as null.
// Fails, and returns no text, for a NaN or infinite double ("json: unsupported value:
// NaN") and for a RawJSON that is not one valid JSON value ("json: invalid RawJSON: ...").
Result<std::string> EncodeJSON(const Value& value);

// Like EncodeJSON, but appends to |out|; on failure |out| holds a partial text.
Error AppendJSON(std::string& out, const Value& value);

// Decoding RawJSON
// ----------------
// Each DecodeJSON reads one JSON text and stores what it finds through |out|:
//
//   clipboardContent content;
//   if (Error err = DecodeJSON(arguments, {{"text", &content.Text}})) { ...wrap and return... }
//
// Rules, the same at every level:
//  - A JSON null leaves the target untouched and is no error; this holds for the whole
//    text and for each field. The one exception is a RawJSON target, which receives the
//    four bytes null (it keeps any value's exact text).
//  - Text that is not valid JSON, a zero-length (absent) RawJSON included, fails with
//    the reader's description and the byte offset, e.g. "Invalid value at offset 3".
//  - A JSON value of the wrong kind fails with e.g. "cannot decode JSON number into a
//    string"; a field adds its key in front: "field 'text': cannot decode ...".
//  - An int64_t target accepts only a JSON integer that fits 64 bits: 1.5, 1.0, 1e3 and
//    9223372036854775808 fail ("cannot decode JSON number 1.5 into a 64-bit integer").
//  - A double target accepts any JSON number within double range (a number too small
//    for one reads as 0; one too large fails: "cannot decode JSON number 1e400 into a
//    number"); a bool target true and false; a string
//    target a JSON string (escapes decoded, always valid UTF-8).
//  - When decoding fails, targets may have been partly written.

// What a decoder reads: a RawJSON, a Value that holds one (the arguments of a call on
// a JSON method channel), or JSON text from elsewhere. A Value of any other type makes
// the decode fail with "expected a RawJSON value, got <type>". Refers to its source,
// which must outlive it.
class JSONSource {
 public:
  JSONSource(const RawJSON& raw) : text_(raw.text) {}
  JSONSource(const Value& value);
  explicit JSONSource(std::string_view text) : text_(text) {}
  explicit JSONSource(const char* text) : text_(text) {}
  explicit JSONSource(const std::string& text) : text_(text) {}

  std::string_view Text() const { return text_; }
  // Null, or the type of the Value that held no RawJSON.
  const char* OtherType() const { return other_type_; }

 private:
  std::string_view text_;
  const char* other_type_ = nullptr;
};

// One member of a JSON object bound to the variable that receives it. Keys match a
// member's name exactly or, failing that, without regard to ASCII letter case; when
// several members match, the last one wins. Members without a field are ignored.
// Holds |key| and |out| by reference: use it only within the DecodeJSON call.
class JSONField {
 public:
  using Target =
      std::variant<std::string*, int64_t*, double*, bool*, RawJSON*, std::vector<RawJSON>*>;

  JSONField(std::string_view key, std::string* out) : key_(key), out_(out) {}
  JSONField(std::string_view key, int64_t* out) : key_(key), out_(out) {}
  JSONField(std::string_view key, double* out) : key_(key), out_(out) {}
  JSONField(std::string_view key, bool* out) : key_(key), out_(out) {}
  // The member's exact text, whatever its kind (null included).
  JSONField(std::string_view key, RawJSON* out) : key_(key), out_(out) {}
  // A JSON array member, each element as its exact text.
  JSONField(std::string_view key, std::vector<RawJSON>* out) : key_(key), out_(out) {}

  std::string_view Key() const { return key_; }
  const Target& Destination() const { return out_; }

 private:
  std::string_view key_;
  Target out_;
};

// A JSON object into |fields| (see JSONField).
Error DecodeJSON(JSONSource source, std::initializer_list<JSONField> fields);
// A JSON string.
Error DecodeJSON(JSONSource source, std::string* out);
// A JSON integer that fits 64 bits.
Error DecodeJSON(JSONSource source, int64_t* out);
// Any JSON number.
Error DecodeJSON(JSONSource source, double* out);
// true or false.
Error DecodeJSON(JSONSource source, bool* out);
// A JSON array, each element kept as its exact text (whitespace inside it included).
Error DecodeJSON(JSONSource source, std::vector<RawJSON>* out);

// Taking a text apart
// -------------------
// What the reader finds in one JSON text, for tools that check it against another
// reading: the root and, for an array or object root, each value directly inside it.
enum class JSONKind : uint8_t { Null, Bool, Number, String, Array, Object };

struct JSONPart {
  JSONKind kind = JSONKind::Null;
  // A member's key decoded as fields match it (the escape of a lone trailing surrogate as
  // that surrogate's three bytes); empty for the root and array elements.
  std::string key;
  std::string_view key_text;  // the key as it stands, quotes included
  std::string_view text;      // the value exactly
};

// Reads |text| as DecodeJSON does into |parts|: the root, then its members. With
// |strict|, without the two allowances above: a lone surrogate's escape and a number
// beyond double range fail as RapidJSON refuses them. |parts| refers into |text|.
Error SplitJSON(std::string_view text, std::vector<JSONPart>* parts, bool strict = false);

}  // namespace flutter::plugin

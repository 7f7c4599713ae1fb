#pragma once

// The reading of JSON that the fuzzers compare against. It is the library's own reader in
// strict mode (RFC 8259 as RapidJSON reads it), checked against the same reader with the
// two allowances it documents (a lone surrogate's escape, a number beyond double range):
// where strict reading accepts a text, the lenient one must take it apart the same way,
// and the lenient one may accept more only where the strict one refuses for one of the
// two. So the allowances, the part the library adds to RapidJSON, are what gets checked.

#include <string>
#include <string_view>
#include <vector>

namespace tarnex::fuzz {

// Whether |s| is well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool IsUTF8(std::string_view s);

enum class JsonKind { Invalid, Null, Bool, Number, String, Array, Object };

// One member of the root object or array, as it stands in the text.
struct JsonMember {
  std::string_view key_token;  // the key with its quotes; empty for array elements
  std::string raw_key;         // the key decoded as fields match it
  std::string_view text;       // the value, exactly
};

struct JsonShape {
  JsonKind kind = JsonKind::Invalid;
  std::vector<JsonMember> members;  // of the root, when it is an object or an array
};

// Reads |text| as exactly one JSON value (whitespace around it allowed).
JsonShape ReadShape(std::string_view text);

// The same without the strict reading, for a part of a text that ReadShape has read
// whole: strict reading accepts every part of what it accepts, and the two readings of a
// part are compared when the fuzzer gives that part as a text of its own.
JsonShape ReadPartShape(std::string_view text);

// What the JSON writer promises of its output: one valid JSON value, compact, valid UTF-8,
// with no raw control character, <, >, &, U+2028 or U+2029. Returns what is wrong, or "".
std::string WireProblem(std::string_view text);

}  // namespace tarnex::fuzz

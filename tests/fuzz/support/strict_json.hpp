#pragma once

// A second, independent reading of JSON for the fuzzers: a small recursive-descent check
// of RFC 8259 with what the library's reader documents beyond it (a \u escape of a lone
// leading surrogate reads as U+FFFD; a number beyond double range is accepted, and of
// those within range RapidJSON's few refusals are mirrored). It shares no code with the
// reader, so the two can be compared.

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
  std::string raw_key;         // the key decoded; a lone trailing surrogate as its 3 bytes,
                               // a lone leading one as U+FFFD
  std::string_view text;       // the value, exactly
};

struct JsonShape {
  JsonKind kind = JsonKind::Invalid;
  std::vector<JsonMember> members;  // of the root, when it is an object or an array
  bool has_whitespace = false;      // between tokens anywhere
  bool too_deep = false;            // nested beyond this reader's limit: no verdict
};

// Reads |text| as exactly one JSON value (whitespace around it allowed).
JsonShape ReadShape(std::string_view text);

// What the JSON writer promises of its output: one valid JSON value, compact, valid UTF-8,
// with no raw control character, <, >, &, U+2028 or U+2029. Returns what is wrong, or "".
std::string WireProblem(std::string_view text);

}  // namespace tarnex::fuzz

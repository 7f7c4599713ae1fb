// The JSON method codec (tarnex/plugin/json_method_codec.hpp) on arbitrary bytes, both as
// a method call and as an envelope:
//  - it accepts exactly what its documented rules accept, judged by the reference JSON
//    reading (reference_json.hpp), and takes the method, arguments and envelope parts the
//    rules name;
//  - whatever it decodes, encoded again, is wire-clean JSON that decodes to the same call
//    or envelope: arguments, results and details compared as the writer compacts them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/json.hpp"
#include "tarnex/plugin/json_method_codec.hpp"
#include "tests/fuzz/support/check.hpp"
#include "tests/fuzz/support/reference_json.hpp"

namespace tarnex::fuzz {
namespace {

using flutter::Bytes;
using flutter::RawJSON;
using flutter::Value;
using flutter::plugin::FlutterError;
using flutter::plugin::JSONMethodCodec;
using flutter::plugin::MethodCall;

const JSONMethodCodec codec;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A RawJSON value as the writer puts it on the wire.
std::string Compacted(const Value& value, std::string_view from) {
  Require(value.Is<RawJSON>(), "a decoded part is not a RawJSON", from);
  auto [text, err] = flutter::plugin::EncodeJSON(value);
  Require(!err, "a decoded part does not write: " + err.Text(), from);
  return text;
}

std::string Wire(const flutter::Result<Bytes>& encoded, std::string_view from) {
  Require(!encoded.err, "re-encoding failed: " + encoded.err.Text(), from);
  const std::string text = Text(encoded.value);
  const std::string problem = WireProblem(text);
  if (!problem.empty()) Fail("the codec wrote " + problem + ": " + Printable(text), from);
  return text;
}

bool IsASCIIWord(std::string_view key, std::string_view word) {
  if (key.size() != word.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// A string or null member decoded as the reader does; nullopt for other kinds.
std::optional<std::string> StringOrNull(std::string_view text, bool* is_null) {
  const JsonKind kind = ReadShape(text).kind;
  *is_null = kind == JsonKind::Null;
  if (kind != JsonKind::String && kind != JsonKind::Null) return std::nullopt;
  std::string s;
  if (kind == JsonKind::String)
    (void)flutter::plugin::DecodeJSON(flutter::plugin::JSONSource(text), &s);
  return s;
}

void CheckMethodCall(std::string_view input) {
  auto [call, err] = codec.DecodeMethodCall(ToBytes(input));

  // The rules: a JSON object (or null); the last member named "method" (any ASCII case)
  // that is a string gives the method, and a non-string, non-null one fails; the last
  // named "args" gives the arguments as they stand.
  const JsonShape shape = ReadShape(input);
  bool valid = shape.kind == JsonKind::Object || shape.kind == JsonKind::Null;
  std::string method;
  std::string args;
  for (const JsonMember& m : shape.members) {
    if (IsASCIIWord(m.raw_key, "method")) {
      bool is_null = false;
      const std::optional<std::string> s = StringOrNull(m.text, &is_null);
      if (!s) {
        valid = false;
        break;
      }
      if (!is_null) method = *s;
    } else if (IsASCIIWord(m.raw_key, "args")) {
      args = m.text;
    }
  }
  Require(valid == !err, err ? "a valid call is refused: " + err.Text() : "an invalid call decodes",
          input);
  if (err) return;
  Require(call.Method == method, "the method is " + Printable(call.Method), input);
  const RawJSON* arguments = call.Arguments.Get<RawJSON>();
  Require(arguments != nullptr && arguments->text == args,
          "the arguments are not the member's text", input);

  const std::string wire = Wire(codec.EncodeMethodCall(call), input);
  auto [again, again_err] = codec.DecodeMethodCall(ToBytes(wire));
  Require(!again_err, "a written call does not decode: " + Printable(wire), input);
  Require(again.Method == call.Method, "the method changed on its way back", input);
  Require(Compacted(again.Arguments, input) == Compacted(call.Arguments, input),
          "the arguments changed on their way back: " + Printable(wire), input);
}

void CheckEnvelope(std::string_view input) {
  auto [result, err] = codec.DecodeEnvelope(ToBytes(input));

  // The rules: a JSON array of one element (a result) or of three (an error whose code and
  // message are strings or null).
  const JsonShape shape = ReadShape(input);
  const size_t n = shape.kind == JsonKind::Array ? shape.members.size() : 0;
  bool code_null = false;
  bool message_null = false;
  std::optional<std::string> code, message;
  if (n == 3) {
    code = StringOrNull(shape.members[0].text, &code_null);
    message = StringOrNull(shape.members[1].text, &message_null);
  }
  const FlutterError* error = err.As<FlutterError>();
  if (n == 1) {
    Require(!err, "a result envelope is refused: " + err.Text(), input);
    Require(result.Is<RawJSON>() && result.Get<RawJSON>()->text == shape.members[0].text,
            "the result is not the element's text", input);
    const std::string wire = Wire(codec.EncodeSuccessEnvelope(result), input);
    auto [again, again_err] = codec.DecodeEnvelope(ToBytes(wire));
    Require(!again_err && Compacted(again, input) == Compacted(result, input),
            "the result changed on its way back: " + Printable(wire), input);
    return;
  }
  if (n != 3 || !code || !message) {
    Require(err && error == nullptr, "an invalid envelope decodes", input);
    return;
  }
  Require(error != nullptr, "an error envelope gives no FlutterError: " + err.Text(), input);
  Require(error->Code == *code && error->Message == *message,
          "code or message differ: " + Printable(error->Code) + ", " + Printable(error->Message),
          input);
  Require(
      error->Details.Is<RawJSON>() && error->Details.Get<RawJSON>()->text == shape.members[2].text,
      "the details are not the element's text", input);
  const std::string wire =
      Wire(codec.EncodeErrorEnvelope(error->Code, error->Message, error->Details), input);
  auto [again, again_err] = codec.DecodeEnvelope(ToBytes(wire));
  const FlutterError* back = again_err.As<FlutterError>();
  Require(back != nullptr && back->Code == error->Code && back->Message == error->Message &&
              Compacted(back->Details, input) == Compacted(error->Details, input),
          "the error changed on its way back: " + Printable(wire), input);
}

}  // namespace
}  // namespace tarnex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tarnex::fuzz::CheckMethodCall(input);
  tarnex::fuzz::CheckEnvelope(input);
  return 0;
}

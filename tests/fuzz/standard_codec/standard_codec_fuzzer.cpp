// The standard message and method codecs (tarnex/plugin/standard_message_codec.hpp,
// standard_method_codec.hpp) on arbitrary bytes, as a message, a method call and an
// envelope:
//  - decoding never crashes or reads past the input (the sanitizers watch), and a refusal
//    is an error that says which kind of input it refused;
//  - whatever decodes encodes again, and its encoding is a fixed point: it decodes, and
//    encodes to the very same bytes (compared as bytes, so that NaNs count too).

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/standard_message_codec.hpp"
#include "tarnex/plugin/standard_method_codec.hpp"
#include "tests/fuzz/support/check.hpp"

namespace tarnex::fuzz {
namespace {

using flutter::Bytes;
using flutter::Error;
using flutter::Result;
using flutter::Value;
using flutter::plugin::FlutterError;
using flutter::plugin::MethodCall;
using flutter::plugin::StandardMessageCodec;
using flutter::plugin::StandardMethodCodec;

const StandardMessageCodec message_codec;
const StandardMethodCodec method_codec;

std::string_view View(const Bytes& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

void RequireRefusal(const Error& err, std::string_view prefix, std::string_view input) {
  Require(err.Text().rfind(prefix, 0) == 0, "a refusal reads " + err.Text(), input);
}

// What |input| encodes to, which must succeed.
const Bytes& Encoded(const Result<Bytes>& encoded, std::string_view input) {
  Require(!encoded.err, "what decoded does not encode: " + encoded.err.Text(), input);
  return encoded.value;
}

void RequireSame(const Bytes& first, const Bytes& again, std::string_view input) {
  Require(first == again,
          "the encoding changed on its way back: " + Printable(View(first)) + " then " +
              Printable(View(again)),
          input);
}

void CheckMessage(const Bytes& input) {
  auto [value, err] = message_codec.DecodeMessage(&input);
  if (err) return RequireRefusal(err, "failed to decode standard message: ", View(input));
  const Bytes first = Encoded(message_codec.EncodeMessage(value), View(input));
  auto [again, again_err] = message_codec.DecodeMessage(&first);
  Require(!again_err, "its own encoding does not decode: " + again_err.Text(), View(input));
  RequireSame(first, Encoded(message_codec.EncodeMessage(again), View(input)), View(input));
}

void CheckMethodCall(const Bytes& input) {
  auto [call, err] = method_codec.DecodeMethodCall(input);
  if (err) return RequireRefusal(err, "failed to decode standard method call: ", View(input));
  const Bytes first = Encoded(method_codec.EncodeMethodCall(call), View(input));
  auto [again, again_err] = method_codec.DecodeMethodCall(first);
  Require(!again_err, "its own encoding does not decode: " + again_err.Text(), View(input));
  Require(again.Method == call.Method, "the method changed on its way back", View(input));
  RequireSame(first, Encoded(method_codec.EncodeMethodCall(again), View(input)), View(input));
}

// An envelope encoded again from what |DecodeEnvelope| gave.
Result<Bytes> EncodeEnvelope(const Result<Value>& decoded) {
  if (const FlutterError* e = decoded.err.As<FlutterError>()) {
    return method_codec.EncodeErrorEnvelope(e->Code, e->Message, e->Details);
  }
  return method_codec.EncodeSuccessEnvelope(decoded.value);
}

void CheckEnvelope(const Bytes& input) {
  const Result<Value> decoded = method_codec.DecodeEnvelope(input);
  const FlutterError* error = decoded.err.As<FlutterError>();
  if (decoded.err && error == nullptr) {
    return RequireRefusal(decoded.err, "failed to decode standard envelope: ", View(input));
  }
  Require(!decoded.err || decoded.value.IsEmpty(), "an error envelope gives a result", View(input));
  const Bytes first = Encoded(EncodeEnvelope(decoded), View(input));
  const Result<Value> again = method_codec.DecodeEnvelope(first);
  const FlutterError* again_error = again.err.As<FlutterError>();
  Require((error == nullptr) == (again_error == nullptr) && (error != nullptr || !again.err),
          "its own encoding decodes as another kind: " + again.err.Text(), View(input));
  Require(error == nullptr ||
              (again_error->Code == error->Code && again_error->Message == error->Message),
          "code or message changed on their way back", View(input));
  RequireSame(first, Encoded(EncodeEnvelope(again), View(input)), View(input));
}

}  // namespace
}  // namespace tarnex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A buffer of exactly the input's size, so that any read past it is caught.
  const flutter::Bytes input(data, data + size);
  tarnex::fuzz::CheckMessage(input);
  tarnex::fuzz::CheckMethodCall(input);
  tarnex::fuzz::CheckEnvelope(input);
  return 0;
}

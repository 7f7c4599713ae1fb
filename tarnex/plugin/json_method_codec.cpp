/*
 * Turns method calls and envelopes into JSON bytes and back, leaving the JSON grammar to the
 * functions of json.hpp. Encoding puts one value's text between fixed punctuation through Encode.
 * Decoding takes apart the outermost array or object and passes the arguments, result or details
 * on as RawJSON. Nothing is kept between calls.
 */
#include "tarnex/plugin/json_method_codec.hpp"

#include <string_view>

#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/json.hpp"

namespace flutter::plugin {
namespace {

JSONSource SourceOf(const Bytes& bytes) {
  return JSONSource(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// |prefix|, then |value| as JSON, then |suffix|.
Result<Bytes> Encode(std::string_view prefix, const Value& value, std::string_view suffix) {
  std::string text(prefix);
  // AppendJSON may leave a partial text when it fails, so the error is returned with empty bytes
  // and what was built is dropped.
  if (Error err = AppendJSON(text, value)) return {{}, err};
  text += suffix;
  return {Bytes(text.begin(), text.end()), {}};
}

}  // namespace

Result<Value> JSONMethodCodec::DecodeEnvelope(const Bytes& envelope) const {
  std::vector<RawJSON> elements;
  if (Error err = DecodeJSON(SourceOf(envelope), &elements)) {
    return {{}, Error::Wrap("failed to decode envelope", err)};
  }
  if (elements.size() == 1) return {std::move(elements[0]), {}};
  if (elements.size() != 3) return {{}, Error("invalid JSON envelope")};

  FlutterError flutter_error;
  flutter_error.Details = std::move(elements[2]);
  // A null code or message is no error and leaves the FlutterError member as constructed:
  // [null,"boom",{}] sets Message and Details only.
  if (Error err = DecodeJSON(elements[0], &flutter_error.Code)) {
    return {{}, Error::Wrap("failed to decode field 'code' from json error envelope", err)};
  }
  if (Error err = DecodeJSON(elements[1], &flutter_error.Message)) {
    return {{}, Error::Wrap("failed to decode field 'message' from json error envelope", err)};
  }
  return {{}, Error::Of(std::move(flutter_error))};
}

Result<MethodCall> JSONMethodCodec::DecodeMethodCall(const Bytes& data) const {
  MethodCall call;
  RawJSON args;
  if (Error err = DecodeJSON(SourceOf(data), {{"method", &call.Method}, {"args", &args}})) {
    return {{}, Error::Wrap("failed to decode json method call", err)};
  }
  // Without an args member this RawJSON is still zero-length, whereas an explicit null arrives as
  // its four bytes.
  call.Arguments = std::move(args);
  return {std::move(call), {}};
}

Result<Bytes> JSONMethodCodec::EncodeErrorEnvelope(const std::string& code,
                                                   const std::string& message,
                                                   const Value& details) const {
  return Encode("", List{code, message, details}, "");
}

Result<Bytes> JSONMethodCodec::EncodeMethodCall(const MethodCall& method_call) const {
  // The name passes through the JSON writer as well, so a quote in it cannot end the string early:
  // a"b is written as "a\"b".
  auto [method, err] = EncodeJSON(method_call.Method);
  if (err) return {{}, err};
  return Encode("{\"method\":" + method + ",\"args\":", method_call.Arguments, "}");
}

Result<Bytes> JSONMethodCodec::EncodeSuccessEnvelope(const Value& result) const {
  return Encode("[", result, "]");
}

}  // namespace flutter::plugin

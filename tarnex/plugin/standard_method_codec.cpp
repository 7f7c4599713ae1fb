/*
 * Builds and parses method calls and envelopes as standard values laid end to end in one buffer.
 * The encoders give Encode a starting buffer, empty or holding the envelope byte, and it appends
 * the values in order. The decoders read the same parts in the same order through one
 * StandardReader, stop at the first error and then require the end of the data.
 */
#include "tarnex/plugin/standard_method_codec.hpp"

#include <initializer_list>
#include <string>

#include "tarnex/plugin/flutter_error.hpp"
#include "tarnex/plugin/standard_format.hpp"

namespace flutter::plugin {
namespace {

enum : uint8_t { EnvelopeSuccess = 0, EnvelopeError = 1 };

// Reads a string value, or with |null_allowed| also a null one (which leaves |out| as it is).
Error ReadString(StandardReader& reader, const char* what, bool null_allowed, std::string* out) {
  // Taken before the read, so that the error points at the value's type byte: an error code of the
  // wrong type is reported at byte 1, right after the envelope byte.
  const size_t start = reader.Offset();
  Value value;
  if (Error err = reader.ReadValue(&value)) return err;
  if (const std::string* s = value.Get<std::string>()) {
    *out = *s;
    return {};
  }
  if (null_allowed && value.IsEmpty()) return {};
  return Error(std::string(what) +
               (null_allowed ? " is neither a string nor null" : " is not a string") + " at byte " +
               std::to_string(start));
}

// |bytes|, then each of |values|.
Result<Bytes> Encode(const char* what, Bytes bytes, std::initializer_list<const Value*> values) {
  // All values go into the same buffer because alignment counts from its first byte. A float64
  // result after the envelope byte has its type at byte 1, six zero bytes, then its number at byte
  // 8.
  for (const Value* value : values) {
    if (Error err = AppendStandardValue(bytes, *value)) {
      return {{}, Error::Wrap(std::string("failed to encode standard ") + what, err)};
    }
  }
  return {std::move(bytes), {}};
}

}  // namespace

Result<Value> StandardMethodCodec::DecodeEnvelope(const Bytes& envelope) const {
  StandardReader reader(envelope);
  Value result;
  FlutterError flutter_error;
  uint8_t kind = 0;
  Error err = reader.ReadByte(&kind, "the envelope byte");
  if (!err && kind == EnvelopeSuccess) {
    err = reader.ReadValue(&result);
  } else if (!err && kind == EnvelopeError) {
    err = ReadString(reader, "the error code", false, &flutter_error.Code);
    if (!err) err = ReadString(reader, "the error message", true, &flutter_error.Message);
    if (!err) err = reader.ReadValue(&flutter_error.Details);
  } else if (!err) {
    err = Error("bad envelope byte " + std::to_string(kind) + " at byte 0");
  }
  if (!err) err = reader.ExpectEnd();
  if (err) return {{}, Error::Wrap("failed to decode standard envelope", err)};
  // Tested only once everything has been read, so a malformed error envelope gives a decoding
  // error and not a half-filled FlutterError.
  if (kind == EnvelopeError) return {{}, Error::Of(std::move(flutter_error))};
  return {std::move(result), {}};
}

Result<MethodCall> StandardMethodCodec::DecodeMethodCall(const Bytes& data) const {
  StandardReader reader(data);
  MethodCall call;
  Error err = ReadString(reader, "the method name", false, &call.Method);
  if (!err) err = reader.ReadValue(&call.Arguments);
  if (!err) err = reader.ExpectEnd();
  if (err) return {{}, Error::Wrap("failed to decode standard method call", err)};
  return {std::move(call), {}};
}

Result<Bytes> StandardMethodCodec::EncodeErrorEnvelope(const std::string& code,
                                                       const std::string& message,
                                                       const Value& details) const {
  const Value code_value(code);
  const Value message_value(message);
  // The braces make a buffer of one byte with the value 1, not a buffer of that size.
  return Encode("error envelope", {EnvelopeError}, {&code_value, &message_value, &details});
}

Result<Bytes> StandardMethodCodec::EncodeMethodCall(const MethodCall& method_call) const {
  const Value method(method_call.Method);
  return Encode("method call", {}, {&method, &method_call.Arguments});
}

Result<Bytes> StandardMethodCodec::EncodeSuccessEnvelope(const Value& result) const {
  return Encode("success envelope", {EnvelopeSuccess}, {&result});
}

}  // namespace flutter::plugin

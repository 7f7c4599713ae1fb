#pragma once

#include "tarnex/plugin/codec.hpp"

namespace flutter::plugin {

// Method calls and envelopes in the standard binary format (standard_format.hpp):
//  - a call is the method name (a string value), then the arguments (one value);
//  - a success envelope is the byte 0, then the result;
//  - an error envelope is the byte 1, then the code (a string), the message (a string,
//    or null for none) and the details (any value).
// Alignment counts from the first byte of the whole call or envelope. Decoding reads
// values as the message codec does and fails for anything but exactly these parts:
// "failed to decode standard method call: ..." or "failed to decode standard envelope:
// ...". Encoding fails for what the format cannot carry: "failed to encode standard
// method call: ..." (and "... success envelope", "... error envelope").
class StandardMethodCodec final : public MethodCodec {
 public:
  // A success envelope gives its result; an error envelope an error that carries a
  // FlutterError whose Message is empty for a null message.
  Result<Value> DecodeEnvelope(const Bytes& envelope) const override;

  Result<MethodCall> DecodeMethodCall(const Bytes& data) const override;

  // Writes |message| as a string, even when it is empty.
  Result<Bytes> EncodeErrorEnvelope(const std::string& code, const std::string& message,
                                    const Value& details) const override;
  Result<Bytes> EncodeMethodCall(const MethodCall& method_call) const override;
  Result<Bytes> EncodeSuccessEnvelope(const Value& result) const override;
};

}  // namespace flutter::plugin

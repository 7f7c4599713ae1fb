#pragma once

#include "tarnex/plugin/codec.hpp"

namespace flutter::plugin {

// Method calls and envelopes as compact JSON, written by EncodeJSON (json.hpp):
//  - a call is {"method":<name>,"args":<arguments>};
//  - a success envelope is [<result>]; an error envelope [<code>,<message>,<details>].
// Decoding hands arguments, results and error details on as RawJSON, byte for byte as
// they came, for the receiver to decode (DecodeJSON, json.hpp).
class JSONMethodCodec final : public MethodCodec {
 public:
  // [x] gives the RawJSON x. [code,message,details] gives an error carrying a
  // FlutterError whose Details is the RawJSON details. Anything else fails: not a JSON
  // array ("failed to decode envelope: ..."), an element count other than 1 or 3
  // ("invalid JSON envelope"; null counts as no elements), a code or message that is
  // neither a string nor null ("failed to decode field 'code' from json error envelope: ...").
  Result<Value> DecodeEnvelope(const Bytes& envelope) const override;

  // Reads a JSON object (null counts as one without members): "method", a string or
  // null, and "args", kept as RawJSON (zero-length when absent). Member names match
  // exactly or else without regard to case. Fails with "failed to decode json method
  // call: ..." for anything else.
  Result<MethodCall> DecodeMethodCall(const Bytes& data) const override;

  Result<Bytes> EncodeErrorEnvelope(const std::string& code, const std::string& message,
                                    const Value& details) const override;
  Result<Bytes> EncodeMethodCall(const MethodCall& method_call) const override;
  Result<Bytes> EncodeSuccessEnvelope(const Value& result) const override;
};

}  // namespace flutter::plugin

#pragma once

#include "tarnex/plugin/codec.hpp"

namespace flutter::plugin {

// Messages in the standard binary format (standard_format.hpp), the default codec of
// the Dart side's channels. An absent or zero-length message decodes as an empty value,
// and an empty value encodes as no bytes, as the Dart side sends and reads a null
// message. Decoding fails with "failed to decode standard message: ..." for anything
// but exactly one well-formed value; encoding with "failed to encode standard message:
// ..." for what the format cannot carry (a MessageTypeError for a RawJSON).
class StandardMessageCodec final : public MessageCodec {
 public:
  Result<Value> DecodeMessage(const Bytes* binary_message) const override;
  Result<Bytes> EncodeMessage(const Value& message) const override;
};

}  // namespace flutter::plugin

#pragma once

#include "tarnex/plugin/codec.hpp"

namespace flutter::plugin {

// Plain UTF-8 text messages. An empty value encodes as no bytes; any other non-text
// value fails with a MessageTypeError. An absent message decodes as an empty value, a
// zero-length one as the empty text. Text that is not valid UTF-8 fails both ways.
class StringCodec final : public MessageCodec {
 public:
  Result<Value> DecodeMessage(const Bytes* binary_message) const override;
  Result<Bytes> EncodeMessage(const Value& message) const override;
};

}  // namespace flutter::plugin

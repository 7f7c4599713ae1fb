/*
 * Hands a whole message to StandardReader or AppendStandardValue and adds only the empty case and
 * the error prefix.
 */
#include "tarnex/plugin/standard_message_codec.hpp"

#include "tarnex/plugin/standard_format.hpp"

namespace flutter::plugin {

Result<Value> StandardMessageCodec::DecodeMessage(const Bytes* binary_message) const {
  if (binary_message == nullptr || binary_message->empty()) return {};
  StandardReader reader(*binary_message);
  Value message;
  Error err = reader.ReadValue(&message);
  // A valid value followed by stray bytes fails here; after a failed read the check is skipped, so
  // the first error is kept.
  if (!err) err = reader.ExpectEnd();
  if (err) return {{}, Error::Wrap("failed to decode standard message", err)};
  return {std::move(message), {}};
}

Result<Bytes> StandardMessageCodec::EncodeMessage(const Value& message) const {
  if (message.IsEmpty()) return {};
  Bytes bytes;
  if (Error err = AppendStandardValue(bytes, message)) {
    return {{}, Error::Wrap("failed to encode standard message", err)};
  }
  return {std::move(bytes), {}};
}

}  // namespace flutter::plugin

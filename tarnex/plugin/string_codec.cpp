/*
 * Copies text between a Value and raw bytes with no type byte or size, checking the UTF-8 before
 * either result is returned.
 */
#include "tarnex/plugin/string_codec.hpp"

#include "tarnex/internal/unicode/utf8.hpp"
#include "tarnex/plugin/flutter_error.hpp"

namespace flutter::plugin {

Result<Value> StringCodec::DecodeMessage(const Bytes* binary_message) const {
  if (binary_message == nullptr) return {};
  std::string text(binary_message->begin(), binary_message->end());
  if (!unicode::ValidUTF8(text)) {
    return {{}, Error("error decoding bytes to message, bytes are not valid UTF-8 encoded")};
  }
  return {std::move(text), {}};
}

Result<Bytes> StringCodec::EncodeMessage(const Value& message) const {
  // An empty value and an empty string both encode to zero bytes, so the difference is lost unless
  // the receiver is given a null pointer for the former.
  if (message.IsEmpty()) return {};
  const std::string* text = message.Get<std::string>();
  if (text == nullptr) {
    return {{}, Error::Of(MessageTypeError{"expected message to be of type string"})};
  }
  if (!unicode::ValidUTF8(*text)) {
    return {{},
            Error("error encoding message to bytes, string message is not valid UTF-8 encoded")};
  }
  return {Bytes(text->begin(), text->end()), {}};
}

}  // namespace flutter::plugin

#pragma once

// The codec contracts: a MessageCodec turns plain channel messages into values and
// back; a MethodCodec does the same for method calls and the envelopes that answer them.
// Implementations keep no state and may serve any number of channels on any threads.

#include <string>

#include "tarnex/error.hpp"
#include "tarnex/plugin/value.hpp"

namespace flutter::plugin {

// One call of a method, in either direction. With the JSON codec, the arguments of an
// incoming call are a RawJSON (zero-length when the message had no "args").
struct MethodCall {
  std::string Method;
  Value Arguments;
};

class MessageCodec {
 public:
  virtual ~MessageCodec() = default;

  // |binary_message| is null for an absent message (such as the reply of a messenger that
  // asked for none), which is not the same as a zero-length one.
  virtual Result<Value> DecodeMessage(const Bytes* binary_message) const = 0;

  virtual Result<Bytes> EncodeMessage(const Value& message) const = 0;
};

class MethodCodec {
 public:
  virtual ~MethodCodec() = default;

  // A success envelope gives its result; an error envelope gives no result and an error
  // that carries a FlutterError (err.As<FlutterError>()).
  virtual Result<Value> DecodeEnvelope(const Bytes& envelope) const = 0;

  virtual Result<MethodCall> DecodeMethodCall(const Bytes& data) const = 0;

  virtual Result<Bytes> EncodeErrorEnvelope(const std::string& code, const std::string& message,
                                            const Value& details) const = 0;

  virtual Result<Bytes> EncodeMethodCall(const MethodCall& method_call) const = 0;

  virtual Result<Bytes> EncodeSuccessEnvelope(const Value& result) const = 0;
};

}  // namespace flutter::plugin

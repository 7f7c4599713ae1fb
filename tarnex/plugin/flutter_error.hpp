#pragma once

// The typed errors of the codecs. Each travels inside a flutter::Error (made with
// Error::Of) and is found again with err.As<FlutterError>() or err.As<MessageTypeError>().

#include <string>

#include "tarnex/plugin/value.hpp"

namespace flutter::plugin {

// An error that the Dart side sent in an error envelope; also the error that
// InvokeMethod returns for such an envelope. Plain value, safe to copy across threads.
struct FlutterError {
  std::string Code;
  std::string Message;
  // What the envelope carried as details; a RawJSON when it came from the JSON codec.
  Value Details;

  // "Error <Code> in Flutter: <Message> (<Details in their default textual form>)".
  std::string Error() const;
};

// The Dart side answered a method call with an empty reply: it has no handler for the
// method. Found with err.As<MethodNotImplemented>().
struct MethodNotImplemented {
  std::string method;

  // "method <method> not implemented on the Dart side".
  std::string Error() const;
};

// A codec was handed a value of a type it cannot encode.
struct MessageTypeError {
  std::string hint;

  // "invalid type provided to message codec: <hint>".
  std::string Error() const;
};

// The default textual form of a value, as error texts print it: "<nil>" for empty,
// true/false, decimal numbers, text unchanged, [a b] for a list or a typed list, map[k:v]
// for a map, {a b} for a record's values, and a RawJSON as its bytes in decimal:
// [110 117 108 108].
std::string DefaultText(const Value& value);

}  // namespace flutter::plugin

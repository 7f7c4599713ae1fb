#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tarnex/error.hpp"
#include "tarnex/plugin/binary_messenger.hpp"
#include "tarnex/plugin/codec.hpp"
#include "tarnex/plugin/method_handler.hpp"
#include "tarnex/plugin/value.hpp"

namespace flutter::plugin {

// The answer to one method call, for a handler that answers after it has returned (see
// MethodChannel::HandleDeferred). Copies share the call: the first Send answers it, a
// later one is dropped with a log line, and a call no copy answered is answered with an
// empty reply when the last copy goes.
class MethodResponder {
 public:
  // Answers as the channel answers a handler's return value: a success envelope, or an
  // error envelope (code "error") and a log line. Any thread; never blocks.
  void Send(Result<Value> result) const;

  // The call, as the channel hands it over; opaque outside the channel.
  struct Call;
  explicit MethodResponder(std::shared_ptr<const Call> call) : call_(std::move(call)) {}

 private:
  std::shared_ptr<const Call> call_;
};

// A method handler that answers through |responder|, now or later, from any thread.
using DeferredMethodFunc = std::function<void(const Value& arguments, MethodResponder responder)>;

// A named channel on which the Dart side calls methods of the host and the host calls
// methods of the Dart side. Every incoming call is answered exactly once: with the
// handler's success or error envelope, with an empty reply when no handler is
// registered for the method, or with an error envelope (code "error") when the handler
// throws. All operations may be called from any thread, also from inside a handler.
class MethodChannel {
 public:
  // Registers the channel with |messenger| under |channel_name|; from then on every
  // message on that name comes to this channel (a later channel of the same name takes
  // it over). |messenger| must outlive the channel. The registration keeps the
  // channel's method table alive, so handlers may outlive this object.
  MethodChannel(BinaryMessenger& messenger, std::string channel_name,
                std::shared_ptr<const MethodCodec> method_codec);

  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  // Registers |handler| for |method_name|, replacing any earlier one and its mode; a
  // null handler removes the method. Handle runs each call on a worker thread (calls
  // run concurrently and may block); HandleSync runs it on the delivering (main)
  // thread before the next message is delivered.
  void Handle(const std::string& method_name, std::shared_ptr<MethodHandler> handler);
  void HandleFunc(const std::string& method_name, MethodHandlerFunc::Function f);
  void HandleSync(const std::string& method_name, std::shared_ptr<MethodHandler> handler);
  void HandleFuncSync(const std::string& method_name, MethodHandlerFunc::Function f);
  // Like HandleSync, |f| runs on the delivering (main) thread and must not block; it
  // answers through its responder, also after it has returned, e.g. once the work it
  // started on the main loop is done. An exception that escapes |f| is answered as
  // with the other handlers (if nothing was answered yet).
  void HandleDeferred(const std::string& method_name, DeferredMethodFunc f);
  // Answers |method_name| with an empty reply, as an unknown method is answered, without
  // the unknown method's log line: for calls the framework makes that need no answer.
  void HandleIgnored(const std::string& method_name);

  // Calls |name| on the Dart side with |arguments|; any thread (see BinaryMessenger::Send
  // for the thread the engine is called on). Fails with
  // "failed to encode methodcall: ..." or "failed to send methodcall: ...". The
  // messenger asks for no reply, so a delivered call gives an empty result and no
  // error; a reply, where a messenger gives one, is decoded as an envelope (an error
  // envelope gives an error carrying a FlutterError).
  Result<Value> InvokeMethod(const std::string& name, const Value& arguments);

  // Calls |name| on the Dart side and hands the decoded result to |on_result|, once (see
  // BinaryMessenger::SendWithReply for the thread): the success envelope's value; an
  // error carrying a FlutterError for an error envelope; an error carrying a
  // MethodNotImplemented for an empty reply (no handler of the method on the Dart side);
  // "failed to decode reply: ..." for a reply that is no envelope; the encoding or
  // sending error, or the messenger's error when no reply can come.
  void InvokeMethod(const std::string& name, const Value& arguments,
                    std::function<void(Result<Value>)> on_result);

  const std::string& Name() const;

 private:
  friend class MethodResponder;
  struct State;
  BinaryMessenger& messenger_;
  std::shared_ptr<State> state_;
};

// Makes a MethodChannel (see its constructor).
std::unique_ptr<MethodChannel> NewMethodChannel(BinaryMessenger& messenger,
                                                std::string channel_name,
                                                std::shared_ptr<const MethodCodec> method_codec);

}  // namespace flutter::plugin

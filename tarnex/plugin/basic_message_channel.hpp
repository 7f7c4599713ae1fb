#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tarnex/error.hpp"
#include "tarnex/plugin/binary_messenger.hpp"
#include "tarnex/plugin/codec.hpp"
#include "tarnex/plugin/value.hpp"

namespace flutter::plugin {

// Handles the plain messages that arrive on a BasicMessageChannel, on the delivering
// (main) thread; it must not wait for the main thread. |message| is as the channel's
// codec decoded it; the reply is encoded with the same codec and sent back.
class BasicMessageHandler {
 public:
  virtual ~BasicMessageHandler() = default;
  virtual Result<Value> HandleMessage(const Value& message) = 0;
};

// A BasicMessageHandler made of a function.
class BasicMessageHandlerFunc final : public BasicMessageHandler {
 public:
  using Function = std::function<Result<Value>(const Value& message)>;

  explicit BasicMessageHandlerFunc(Function f) : f_(std::move(f)) {}

  Result<Value> HandleMessage(const Value& message) override { return f_(message); }

  // A handler for |f|, or null for an empty |f|.
  static std::shared_ptr<BasicMessageHandler> From(Function f) {
    return f ? std::make_shared<BasicMessageHandlerFunc>(std::move(f)) : nullptr;
  }

 private:
  Function f_;
};

// A named channel for plain messages in both directions, each encoded with one codec.
// Until a handler is set, an incoming message is answered with an empty reply and
// nothing else happens.
class BasicMessageChannel {
 public:
  // Registers the channel with |messenger| under |channel_name| (a later channel of the
  // same name takes it over). |messenger| must outlive the channel; the registration
  // keeps what the channel needs to receive alive.
  BasicMessageChannel(BinaryMessenger& messenger, std::string channel_name,
                      std::shared_ptr<const MessageCodec> codec);

  BasicMessageChannel(const BasicMessageChannel&) = delete;
  BasicMessageChannel& operator=(const BasicMessageChannel&) = delete;

  // Sends |message| to the Dart side, on the calling thread (any thread). Fails with
  // "failed to encode outgoing message: ...", "failed to send outgoing message: ..." or
  // "failed to decode incomming reply: ...". The messenger asks for no reply, so a
  // delivered message gives what the codec makes of an absent reply (StringCodec: empty).
  Result<Value> Send(const Value& message);

  // Sends |message| and hands the Dart side's reply, decoded with the codec, to
  // |on_reply|, once (see BinaryMessenger::SendWithReply for the thread). An empty
  // reply decodes as the codec decodes no bytes. Fails with the errors of Send, or the
  // messenger's error when no reply can come.
  void Send(const Value& message, std::function<void(Result<Value>)> on_reply);

  // Installs |handler| for incoming messages, replacing any earlier one; null removes
  // it. Any thread, any time; a message being handled finishes with the old handler.
  void SetMessageHandler(std::shared_ptr<BasicMessageHandler> handler);
  void SetMessageHandlerFunc(BasicMessageHandlerFunc::Function f);

  const std::string& Name() const;

 private:
  struct State;
  BinaryMessenger& messenger_;
  std::shared_ptr<State> state_;
};

// Makes a BasicMessageChannel (see its constructor).
std::unique_ptr<BasicMessageChannel> NewBasicMessageChannel(
    BinaryMessenger& messenger, std::string channel_name,
    std::shared_ptr<const MessageCodec> codec);

}  // namespace flutter::plugin

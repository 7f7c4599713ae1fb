/*
 * Exchanges encoded messages on one named channel. Name, codec and handler live in a shared state,
 * and the closure registered with the messenger holds a share of it, so an incoming message does
 * not depend on the channel object still existing. Incoming messages are decoded, handled, encoded
 * and answered; outgoing ones are encoded and sent, and their reply is decoded. An error at a step
 * ends the path and is returned with that step named.
 */
#include "tarnex/plugin/basic-message-channel.hpp"

#include <mutex>

namespace flutter::plugin {
struct BasicMessageChannel::state {
  state(std::string channelName, std::shared_ptr<const MessageCodec> codec)
      : channelName(std::move(channelName)), codec(std::move(codec)) {}

  Error handleChannelMessage(const Bytes& binaryMessage, ResponseSender& r) {
    std::shared_ptr<BasicMessageHandler> h;
    {
      std::lock_guard lock(handlerLock);
      // Copying the pointer lets the handler run without the lock, so it may itself call
      // SetMessageHandler, and a handler replaced meanwhile lives until its call ends.
      h = handler;
    }
    if (!h) {
      // Nobody listens, but the Dart side waits for an answer all the same.
      r.Send({});
      return {};
    }
    auto [message, err] = codec->DecodeMessage(&binaryMessage);
    // The error paths send no reply themselves; messenger::handlePlatformMessage logs the returned
    // error and answers with an empty reply.
    if (err) return Error::Wrap("failed to decode incomming message", err);
    auto [reply, handlerErr] = h->HandleMessage(message);
    if (handlerErr) return Error::Wrap("handler for incoming basic message failed", handlerErr);
    auto [encoded, encodeErr] = codec->EncodeMessage(reply);
    if (encodeErr) return Error::Wrap("failed to encode outgoing reply", encodeErr);
    r.Send(std::move(encoded));
    return {};
  }

  // Name and codec never change after construction and are read without a lock; handlerLock guards
  // only handler.
  const std::string channelName;
  const std::shared_ptr<const MessageCodec> codec;
  std::shared_ptr<BasicMessageHandler> handler;
  std::mutex handlerLock;
};

BasicMessageChannel::BasicMessageChannel(BinaryMessenger& messenger, std::string channelName,
                                         std::shared_ptr<const MessageCodec> codec)
    : messenger_(messenger),
      state_(std::make_shared<state>(std::move(channelName), std::move(codec))) {
  messenger_.SetChannelHandler(
      state_->channelName,
      [s = state_](const Bytes& binaryMessage, std::shared_ptr<ResponseSender> r) {
        return s->handleChannelMessage(binaryMessage, *r);
      });
}

Result<Value> BasicMessageChannel::Send(const Value& message) {
  auto [encoded, err] = state_->codec->EncodeMessage(message);
  if (err) return {{}, Error::Wrap("failed to encode outgoing message", err)};
  auto [reply, sendErr] = messenger_.Send(state_->channelName, encoded);
  if (sendErr) return {{}, Error::Wrap("failed to send outgoing message", sendErr)};
  // An absent reply reaches the codec as a null pointer, which it must accept: messenger::Send
  // never returns a reply.
  auto [decoded, decodeErr] = state_->codec->DecodeMessage(reply ? &*reply : nullptr);
  if (decodeErr) return {{}, Error::Wrap("failed to decode incomming reply", decodeErr)};
  return {std::move(decoded), {}};
}

void BasicMessageChannel::SetMessageHandler(std::shared_ptr<BasicMessageHandler> handler) {
  std::lock_guard lock(state_->handlerLock);
  // A null handler clears the old one, and incoming messages then get an empty reply.
  state_->handler = std::move(handler);
}

void BasicMessageChannel::SetMessageHandlerFunc(BasicMessageHandlerFunc::Function f) {
  SetMessageHandler(BasicMessageHandlerFunc::From(std::move(f)));
}

const std::string& BasicMessageChannel::Name() const { return state_->channelName; }

std::unique_ptr<BasicMessageChannel> NewBasicMessageChannel(
    BinaryMessenger& messenger, std::string channelName,
    std::shared_ptr<const MessageCodec> codec) {
  return std::make_unique<BasicMessageChannel>(messenger, std::move(channelName), std::move(codec));
}

}  // namespace flutter::plugin

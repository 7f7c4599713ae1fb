/*
 * Carries values over one named channel in both directions, converting them with the channel's
 * codec. Incoming bytes enter through the closure that the constructor registers and go to
 * State::HandleChannelMessage, which decodes them, runs the current handler and sends back its
 * encoded reply. Outgoing values leave through the two Send overloads, which report each failure
 * with the step that failed. State is shared between the channel object and the registered
 * closure; after construction only its handler pointer changes, under handler_lock.
 */
#include "tarnex/plugin/basic_message_channel.hpp"

#include <mutex>

namespace flutter::plugin {
struct BasicMessageChannel::State {
  State(std::string channel_name, std::shared_ptr<const MessageCodec> codec)
      : channel_name(std::move(channel_name)), codec(std::move(codec)) {}

  Error HandleChannelMessage(const Bytes& binary_message, ResponseSender& r) {
    std::shared_ptr<BasicMessageHandler> h;
    {
      // The lock covers only the copying of the pointer. The handler then runs unlocked, so it may
      // itself call SetMessageHandler without deadlocking, and the copy keeps it alive if it is
      // replaced meanwhile.
      std::lock_guard lock(handler_lock);
      h = handler;
    }
    if (!h) {
      // Nobody listens, but the Dart side waits for an answer all the same.
      r.Send({});
      return {};
    }
    auto [message, err] = codec->DecodeMessage(&binary_message);
    // This and the later error returns leave |r| unanswered; the messenger then logs the error and
    // sends the empty reply.
    if (err) return Error::Wrap("failed to decode incomming message", err);
    auto [reply, handler_err] = h->HandleMessage(message);
    if (handler_err) return Error::Wrap("handler for incoming basic message failed", handler_err);
    auto [encoded, encode_err] = codec->EncodeMessage(reply);
    if (encode_err) return Error::Wrap("failed to encode outgoing reply", encode_err);
    r.Send(std::move(encoded));
    return {};
  }

  const std::string channel_name;
  const std::shared_ptr<const MessageCodec> codec;
  std::shared_ptr<BasicMessageHandler> handler;
  std::mutex handler_lock;
};

BasicMessageChannel::BasicMessageChannel(BinaryMessenger& messenger, std::string channel_name,
                                         std::shared_ptr<const MessageCodec> codec)
    : messenger_(messenger),
      state_(std::make_shared<State>(std::move(channel_name), std::move(codec))) {
  // The closure holds the state, not |this|, so a message that arrives after the channel object is
  // destroyed still finds valid data.
  messenger_.SetChannelHandler(
      state_->channel_name,
      [s = state_](const Bytes& binary_message, std::shared_ptr<ResponseSender> r) {
        return s->HandleChannelMessage(binary_message, *r);
      });
}

Result<Value> BasicMessageChannel::Send(const Value& message) {
  auto [encoded, err] = state_->codec->EncodeMessage(message);
  if (err) return {{}, Error::Wrap("failed to encode outgoing message", err)};
  auto [reply, send_err] = messenger_.Send(state_->channel_name, encoded);
  if (send_err) return {{}, Error::Wrap("failed to send outgoing message", send_err)};
  // An absent reply must reach the codec as null, since a pointer to empty bytes would mean a
  // zero-length reply.
  auto [decoded, decode_err] = state_->codec->DecodeMessage(reply ? &*reply : nullptr);
  if (decode_err) return {{}, Error::Wrap("failed to decode incomming reply", decode_err)};
  return {std::move(decoded), {}};
}

void BasicMessageChannel::Send(const Value& message,
                               std::function<void(Result<Value>)> on_reply) {
  auto [encoded, err] = state_->codec->EncodeMessage(message);
  if (err) {
    // An encoding failure is reported on the calling thread, before Send returns; nothing has been
    // sent.
    on_reply({{}, Error::Wrap("failed to encode outgoing message", err)});
    return;
  }
  // The callback owns copies of what it needs, so the channel may be destroyed while the reply is
  // pending.
  messenger_.SendWithReply(
      state_->channel_name, encoded,
      [codec = state_->codec, on_reply = std::move(on_reply)](Result<Bytes> reply) {
        if (reply.err) {
          on_reply({{}, Error::Wrap("failed to send outgoing message", reply.err)});
          return;
        }
        auto [decoded, decode_err] = codec->DecodeMessage(&reply.value);
        if (decode_err) {
          on_reply({{}, Error::Wrap("failed to decode incomming reply", decode_err)});
          return;
        }
        on_reply({std::move(decoded), {}});
      });
}

void BasicMessageChannel::SetMessageHandler(std::shared_ptr<BasicMessageHandler> handler) {
  std::lock_guard lock(state_->handler_lock);
  state_->handler = std::move(handler);
}

// An empty |f| becomes a null handler and so removes the current one.
void BasicMessageChannel::SetMessageHandlerFunc(BasicMessageHandlerFunc::Function f) {
  SetMessageHandler(BasicMessageHandlerFunc::From(std::move(f)));
}

const std::string& BasicMessageChannel::Name() const { return state_->channel_name; }

std::unique_ptr<BasicMessageChannel> NewBasicMessageChannel(
    BinaryMessenger& messenger, std::string channel_name,
    std::shared_ptr<const MessageCodec> codec) {
  return std::make_unique<BasicMessageChannel>(messenger, std::move(channel_name),
                                               std::move(codec));
}

}  // namespace flutter::plugin

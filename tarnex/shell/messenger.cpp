#include "tarnex/shell/messenger.hpp"

#include <exception>
#include <mutex>
#include <utility>

#include "tarnex/plugin/log.hpp"

namespace flutter {

using plugin::LogLine;

Messenger::Messenger(embedder::FlutterEngine& engine, std::function<void()> wakeup)
    : engine_(engine), engine_tasker_(std::make_shared<tasker::Tasker>(std::move(wakeup))) {}

std::unique_ptr<Messenger> NewMessenger(embedder::FlutterEngine& engine,
                                        std::function<void()> wakeup) {
  return std::make_unique<Messenger>(engine, std::move(wakeup));
}

Result<std::optional<Bytes>> Messenger::Send(const std::string& channel,
                                             const Bytes& binary_message) {
  embedder::PlatformMessage message;
  message.Channel = channel;
  message.Message = binary_message;
  if (engine_.SendPlatformMessage(message) != embedder::ResultSuccess) {
    return {std::nullopt, Error("failed to send message")};
  }
  return {std::nullopt, {}};
}

void Messenger::SetChannelHandler(const std::string& channel,
                                  plugin::ChannelHandlerFunc channel_handler) {
  std::unique_lock lock(channels_lock_);
  if (channel_handler) {
    channels_[channel] = std::move(channel_handler);
  } else {
    channels_.erase(channel);
  }
}

void Messenger::HandlePlatformMessage(embedder::PlatformMessage& message) {
  plugin::ChannelHandlerFunc handler;
  {
    // Copied out so that no lock is held while the handler runs: handlers may
    // register channels themselves.
    std::shared_lock lock(channels_lock_);
    if (auto it = channels_.find(message.Channel); it != channels_.end()) handler = it->second;
  }
  auto sender = std::make_shared<ResponseSender>(engine_, message, engine_tasker_);
  if (!handler) {
    LogLine("no handler found for channel " + message.Channel);
    sender->AnswerIfUnanswered();
    return;
  }
  Error err;
  try {
    err = handler(message.Message, sender);
  } catch (const std::exception& e) {
    // Nothing may unwind into the engine's C callback.
    err = Error(e.what());
  } catch (...) {
    err = Error("unknown exception");
  }
  if (err) {
    LogLine("handling message on channel " + message.Channel + " failed: " + err.Text());
    sender->AnswerIfUnanswered();
  }
}

ResponseSender::ResponseSender(embedder::FlutterEngine& engine,
                               const embedder::PlatformMessage& message,
                               std::shared_ptr<tasker::Tasker> engine_tasker)
    : engine_(engine),
      channel_(message.Channel),
      response_handle_(message.ResponseHandle),
      engine_tasker_(std::move(engine_tasker)) {}

ResponseSender::~ResponseSender() {
  if (Claim()) {
    LogLine("no reply was sent for a message on channel " + channel_ +
            "; answering it with an empty reply");
    Post({});
  }
}

void ResponseSender::Send(Bytes binary_reply) {
  if (response_handle_ == 0) return;
  if (!Claim()) {
    LogLine("dropping a second reply to a message on channel " + channel_);
    return;
  }
  Post(std::move(binary_reply));
}

void ResponseSender::AnswerIfUnanswered() {
  if (Claim()) Post({});
}

bool ResponseSender::Claim() {
  return response_handle_ != 0 && !answered_.exchange(true, std::memory_order_acq_rel);
}

void ResponseSender::Post(Bytes binary_reply) {
  // Post, not Do: the engine may only be answered on the main thread, and the answering
  // thread may be the main thread itself, inside a handler.
  engine_tasker_->Post([&engine = engine_, handle = response_handle_, channel = channel_,
                        reply = std::move(binary_reply)] {
    if (engine.SendPlatformMessageResponse(handle, reply) != embedder::ResultSuccess) {
      LogLine("failed sending response for message on channel " + channel);
    }
  });
}

}  // namespace flutter

/*
 * Carries messages both ways between the engine and the plugins. Outgoing messages go to the
 * engine directly on the calling thread. An incoming one is matched to a handler by channel name
 * and comes with a responseSender; its answer must first win claim and is then queued for the
 * thread that drains the engine task queue.
 */
#include "tarnex/messenger.hpp"

#include <exception>
#include <mutex>
#include <utility>

#include "tarnex/plugin/log.hpp"

namespace flutter {

using plugin::LogLine;

messenger::messenger(embedder::FlutterEngine& engine, std::function<void()> wakeup)
    : engine_(engine), engineTasker_(std::make_shared<tasker::Tasker>(std::move(wakeup))) {}

std::unique_ptr<messenger> newMessenger(embedder::FlutterEngine& engine,
                                        std::function<void()> wakeup) {
  return std::make_unique<messenger>(engine, std::move(wakeup));
}

Result<std::optional<Bytes>> messenger::Send(const std::string& channel,
                                             const Bytes& binaryMessage) {
  embedder::PlatformMessage message;
  message.Channel = channel;
  message.Message = binaryMessage;
  if (engine_.SendPlatformMessage(message) != embedder::ResultSuccess) {
    return {std::nullopt, Error("failed to send message")};
  }
  return {std::nullopt, {}};
}

void messenger::SetChannelHandler(const std::string& channel,
                                  plugin::ChannelHandlerFunc channelHandler) {
  std::unique_lock lock(channelsLock_);
  if (channelHandler) {
    channels_[channel] = std::move(channelHandler);
  } else {
    // An empty function unregisters the channel; later messages on it take the no-handler path and
    // get an empty reply.
    channels_.erase(channel);
  }
}

void messenger::handlePlatformMessage(embedder::PlatformMessage& message) {
  plugin::ChannelHandlerFunc handler;
  {
    // Copied out so that no lock is held while the handler runs: handlers may
    // register channels themselves.
    std::shared_lock lock(channelsLock_);
    if (auto it = channels_.find(message.Channel); it != channels_.end()) handler = it->second;
  }
  auto sender = std::make_shared<responseSender>(engine_, message, engineTasker_);
  if (!handler) {
    LogLine("no handler found for channel " + message.Channel);
    sender->answerIfUnanswered();
    return;
  }
  Error err;
  try {
    // The handler may keep the sender and answer later from another thread, so returning without
    // an error does not mean that an answer was sent.
    err = handler(message.Message, sender);
  } catch (const std::exception& e) {
    // Nothing may unwind into the engine's C callback.
    err = Error(e.what());
  } catch (...) {
    err = Error("unknown exception");
  }
  if (err) {
    LogLine("handling message on channel " + message.Channel + " failed: " + err.Text());
    // If the handler replied before it failed, claim refuses here and the handler's reply stands.
    sender->answerIfUnanswered();
  }
}

responseSender::responseSender(embedder::FlutterEngine& engine,
                               const embedder::PlatformMessage& message,
                               std::shared_ptr<tasker::Tasker> engineTasker)
    : engine_(engine),
      channel_(message.Channel),
      responseHandle_(message.ResponseHandle),
      engineTasker_(std::move(engineTasker)) {}

responseSender::~responseSender() {
  // Runs when the last owner lets go, on whichever thread that is. It covers a handler that
  // succeeded but dropped the sender without answering.
  if (claim()) {
    LogLine("no reply was sent for a message on channel " + channel_ +
            "; answering it with an empty reply");
    post({});
  }
}

void responseSender::Send(Bytes binaryReply) {
  // Tested apart from claim, which is also false for a zero handle; otherwise a message that
  // expects no reply would be logged as answered twice.
  if (responseHandle_ == 0) return;
  if (!claim()) {
    LogLine("dropping a second reply to a message on channel " + channel_);
    return;
  }
  post(std::move(binaryReply));
}

void responseSender::answerIfUnanswered() {
  if (claim()) post({});
}

bool responseSender::claim() {
  // exchange returns the old value, so of several threads racing here just the one that sees false
  // may post.
  return responseHandle_ != 0 && !answered_.exchange(true, std::memory_order_acq_rel);
}

// The closure owns copies of the handle, channel and reply, because the sender may be destroyed
// before the queue is drained. Only the engine is held by reference and must outlive the queued
// task. Once the queue is closed, Post drops the answer.
void responseSender::post(Bytes binaryReply) {
  // Post, not Do: the engine may only be answered on the main thread, and the answering
  // thread may be the main thread itself, inside a handler.
  engineTasker_->Post([&engine = engine_, handle = responseHandle_, channel = channel_,
                       reply = std::move(binaryReply)] {
    if (engine.SendPlatformMessageResponse(handle, reply) != embedder::ResultSuccess) {
      LogLine("failed sending response for message on channel " + channel);
    }
  });
}

}  // namespace flutter

#pragma once

// The one router between the engine's platform messages and the plugins.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "tarnex/embedder/embedder.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/plugin/binary-messenger.hpp"

namespace flutter {

// Routes each incoming platform message to the handler registered for its channel and
// carries the answers back to the engine through its engine task queue, so that the
// engine is answered on the main thread only. Plugins see it as a BinaryMessenger.
class messenger final : public plugin::BinaryMessenger {
 public:
  // |engine| is kept by reference: the engine registry keeps every binding record
  // alive until the process ends. |wakeup| is called whenever an answer is queued (on
  // the answering thread), so that a main loop waiting for events turns to the queue.
  messenger(embedder::FlutterEngine& engine, std::function<void()> wakeup);

  messenger(const messenger&) = delete;
  messenger& operator=(const messenger&) = delete;

  // Sends on the calling thread without asking for a reply: the reply is always absent.
  // Fails with "failed to send message" when the engine refuses the message.
  Result<std::optional<Bytes>> Send(const std::string& channel,
                                    const Bytes& binaryMessage) override;

  void SetChannelHandler(const std::string& channel,
                         plugin::ChannelHandlerFunc channelHandler) override;

  // Hands |message| to its channel's handler, on the calling thread; the engine binding
  // calls it on the main thread. Each message that expects a reply is answered exactly
  // once: by the handler, or with an empty reply when there is no handler or the
  // handler failed without answering.
  void handlePlatformMessage(embedder::PlatformMessage& message);

  // The queue that carries answers to the engine. The main loop drains it
  // (ExecuteTasks) once per pass and closes it at shutdown; main thread only.
  tasker::Tasker& engineTasker() { return *engineTasker_; }

 private:
  embedder::FlutterEngine& engine_;
  std::unordered_map<std::string, plugin::ChannelHandlerFunc> channels_;
  std::shared_mutex channelsLock_;
  // Shared with every response sender, which may outlive the messenger.
  std::shared_ptr<tasker::Tasker> engineTasker_;
};

// Makes the messenger of |engine| (see messenger). Called once, before the plugins
// are initialised; the application then stores handlePlatformMessage in the engine
// record's PlatfromMessage field.
std::unique_ptr<messenger> newMessenger(embedder::FlutterEngine& engine,
                                        std::function<void()> wakeup = nullptr);

// The answer to one incoming message: the engine's response handle and the channel name
// (for log lines), copied from the message, so the sender may outlive the message.
class responseSender final : public plugin::ResponseSender {
 public:
  responseSender(embedder::FlutterEngine& engine, const embedder::PlatformMessage& message,
                 std::shared_ptr<tasker::Tasker> engineTasker);
  // Answers with an empty reply if no answer was sent.
  ~responseSender() override;

  responseSender(const responseSender&) = delete;
  responseSender& operator=(const responseSender&) = delete;

  // Queues the answer for the main thread and returns at once.
  void Send(Bytes binaryReply) override;

  // Answers with an empty reply unless an answer was sent already; writes nothing.
  void answerIfUnanswered();

 private:
  // Whether this call is the first answer; false for a message that expects none.
  bool claim();
  void post(Bytes binaryReply);

  embedder::FlutterEngine& engine_;
  const std::string channel_;
  const embedder::PlatformMessageResponseHandle responseHandle_;
  const std::shared_ptr<tasker::Tasker> engineTasker_;
  std::atomic<bool> answered_{false};
};

}  // namespace flutter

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
#include "tarnex/plugin/binary_messenger.hpp"

namespace flutter {

// Routes each incoming platform message to the handler registered for its channel and
// carries the answers back to the engine through its engine task queue, so that the
// engine is answered on the main thread only. Plugins see it as a BinaryMessenger.
class Messenger final : public plugin::BinaryMessenger {
 public:
  // |engine| is kept by reference: the engine registry keeps every binding record
  // alive until the process ends. |wakeup| is called whenever an answer is queued (on
  // the answering thread), so that a main loop waiting for events turns to the queue.
  Messenger(embedder::FlutterEngine& engine, std::function<void()> wakeup);

  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // Sends on the calling thread without asking for a reply: the reply is always absent.
  // Fails with "failed to send message" when the engine refuses the message.
  Result<std::optional<Bytes>> Send(const std::string& channel,
                                    const Bytes& binary_message) override;

  void SetChannelHandler(const std::string& channel,
                         plugin::ChannelHandlerFunc channel_handler) override;

  // Hands |message| to its channel's handler, on the calling thread; the engine binding
  // calls it on the main thread. Each message that expects a reply is answered exactly
  // once: by the handler, or with an empty reply when there is no handler or the
  // handler failed without answering.
  void HandlePlatformMessage(embedder::PlatformMessage& message);

  // The queue that carries answers to the engine. The main loop drains it
  // (ExecuteTasks) once per pass and closes it at shutdown; main thread only.
  tasker::Tasker& EngineTasker() { return *engine_tasker_; }

 private:
  embedder::FlutterEngine& engine_;
  std::unordered_map<std::string, plugin::ChannelHandlerFunc> channels_;
  std::shared_mutex channels_lock_;
  // Shared with every response sender, which may outlive the messenger.
  std::shared_ptr<tasker::Tasker> engine_tasker_;
};

// Makes the messenger of |engine| (see messenger). Called once, before the plugins
// are initialised; the application then stores HandlePlatformMessage in the engine
// record's PlatfromMessage field.
std::unique_ptr<Messenger> NewMessenger(embedder::FlutterEngine& engine,
                                        std::function<void()> wakeup = nullptr);

// The answer to one incoming message: the engine's response handle and the channel name
// (for log lines), copied from the message, so the sender may outlive the message.
class ResponseSender final : public plugin::ResponseSender {
 public:
  ResponseSender(embedder::FlutterEngine& engine, const embedder::PlatformMessage& message,
                 std::shared_ptr<tasker::Tasker> engine_tasker);
  // Answers with an empty reply if no answer was sent.
  ~ResponseSender() override;

  ResponseSender(const ResponseSender&) = delete;
  ResponseSender& operator=(const ResponseSender&) = delete;

  // Queues the answer for the main thread and returns at once.
  void Send(Bytes binary_reply) override;

  // Answers with an empty reply unless an answer was sent already; writes nothing.
  void AnswerIfUnanswered();

 private:
  // Whether this call is the first answer; false for a message that expects none.
  bool Claim();
  void Post(Bytes binary_reply);

  embedder::FlutterEngine& engine_;
  const std::string channel_;
  const embedder::PlatformMessageResponseHandle response_handle_;
  const std::shared_ptr<tasker::Tasker> engine_tasker_;
  std::atomic<bool> answered_{false};
};

}  // namespace flutter

#pragma once

// The one router between the engine's platform messages and the plugins.

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "tarnex/embedder/embedder.hpp"
#include "tarnex/internal/tasker/tasker.hpp"
#include "tarnex/plugin/binary_messenger.hpp"

namespace flutter {

// Routes each incoming platform message to the handler registered for its channel and
// carries everything other threads send to the engine (answers, messages) through its
// engine task queue, so that the engine is called on the main thread only; what the main
// thread sends goes to the engine at once. Plugins see it as a BinaryMessenger.
class Messenger final : public plugin::BinaryMessenger {
 public:
  // Made on the main thread, the one that runs the engine and drains EngineTasker.
  // |engine| is kept by reference: the engine registry keeps every binding record
  // alive until the process ends. |wakeup| is called whenever something is queued (on
  // the queueing thread), so that a main loop waiting for events turns to the queue.
  Messenger(embedder::FlutterEngine& engine, std::function<void()> wakeup);

  Messenger(const Messenger&) = delete;
  Messenger& operator=(const Messenger&) = delete;

  // Sends one message without asking for a reply: the reply is always absent. Any
  // thread: on the main thread the message goes to the engine at once; from another
  // thread it is handed to the main thread through EngineTasker, and the call waits
  // until the engine has taken it, so both return the engine's answer. Fails with
  // "failed to send message" when the engine refuses the message, and at once with
  // "failed to send message: the application has ended" after Close.
  Result<std::optional<Bytes>> Send(const std::string& channel,
                                    const Bytes& binary_message) override;

  // Sends one message with a reply handle (see BinaryMessenger::SendWithReply). From
  // another thread the message is handed to the main thread and the call returns at
  // once. |on_reply| runs on the main thread, later, exactly once: with the reply; with
  // "failed to send message" when the engine refuses; with kReplyUnavailable for an
  // engine without response handles (the message is sent without one, as by Send); or,
  // by Close, with "failed to send message: the application has ended" for every reply
  // still awaited. After Close it runs at once on the calling thread with that error.
  void SendWithReply(const std::string& channel, const Bytes& binary_message,
                     plugin::ReplyFunc on_reply) override;
  bool RepliesAvailable() const override;

  void SetChannelHandler(const std::string& channel,
                         plugin::ChannelHandlerFunc channel_handler) override;

  // Hands |message| to its channel's handler, on the calling thread; the engine binding
  // calls it on the main thread. Each message that expects a reply is answered exactly
  // once: by the handler, with an empty reply when there is no handler or the handler
  // failed without answering, or with an empty reply by Close.
  void HandlePlatformMessage(embedder::PlatformMessage& message);

  // The queue that carries answers and other threads' messages to the engine. The main
  // loop drains it (ExecuteTasks) once per pass; main thread only.
  tasker::Tasker& EngineTasker();

  // Ends the messenger once the main loop has ended; main thread, before the engine
  // shuts down. What is queued still goes to the engine; then the queue closes (waiting
  // senders fail), and every message still unanswered gets an empty reply. Afterwards
  // sends fail, answers are dropped with a line, and nothing reaches the engine.
  // Handlers still running are not waited for.
  void Close();

  // The state shared with every response sender, which may outlive the messenger.
  struct ReplyPath;

 private:
  Result<std::optional<Bytes>> SendNow(const std::string& channel, const Bytes& binary_message);
  void SendWithReplyNow(const std::string& channel, const Bytes& binary_message,
                        plugin::ReplyFunc on_reply);

  embedder::FlutterEngine& engine_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  std::unordered_map<std::string, plugin::ChannelHandlerFunc> channels_;
  std::shared_mutex channels_lock_;
  const std::shared_ptr<ReplyPath> replies_;
};

// Makes the messenger of |engine| (see messenger). Called once, on the main thread,
// before the plugins are initialised; the application then stores
// HandlePlatformMessage in the engine record's PlatfromMessage field.
std::unique_ptr<Messenger> NewMessenger(embedder::FlutterEngine& engine,
                                        std::function<void()> wakeup = nullptr);

}  // namespace flutter

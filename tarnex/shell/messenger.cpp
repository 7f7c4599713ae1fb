#include "tarnex/shell/messenger.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tarnex/log.hpp"

namespace flutter {

using plugin::LogLine;
using Handle = embedder::PlatformMessageResponseHandle;

struct Messenger::ReplyPath {
  ReplyPath(embedder::FlutterEngine& engine, std::function<void()> wakeup)
      : engine(engine), tasker(std::move(wakeup)) {}

  // Enters |handle| as given to a sender and not yet answered.
  void Open(Handle handle) {
    std::lock_guard lock(mu);
    open.insert(handle);
  }

  // Whether |handle| was still open; it is not afterwards. Answering only after taking
  // it makes a second answer impossible to deliver.
  bool Take(Handle handle) {
    std::lock_guard lock(mu);
    return open.erase(handle) == 1;
  }

  // Empties the table; returns the handles still open.
  std::vector<Handle> TakeAll() {
    std::lock_guard lock(mu);
    std::vector<Handle> left(open.begin(), open.end());
    open.clear();
    return left;
  }

  // Enters |on_reply| as awaiting the reply to a message; returns its number.
  uint64_t Await(plugin::ReplyFunc on_reply) {
    std::lock_guard lock(mu);
    awaiting.emplace(next_reply, std::move(on_reply));
    return next_reply++;
  }

  // The function awaiting reply |id|, which awaits it no more; null when none does.
  plugin::ReplyFunc TakeAwaiting(uint64_t id) {
    std::lock_guard lock(mu);
    const auto it = awaiting.find(id);
    if (it == awaiting.end()) return nullptr;
    plugin::ReplyFunc f = std::move(it->second);
    awaiting.erase(it);
    return f;
  }

  // Empties the awaiting table; returns the functions, in the order sent.
  std::vector<plugin::ReplyFunc> TakeAllAwaiting() {
    std::lock_guard lock(mu);
    std::vector<plugin::ReplyFunc> left;
    for (auto& [id, f] : awaiting) left.push_back(std::move(f));
    awaiting.clear();
    return left;
  }

  embedder::FlutterEngine& engine;
  const std::thread::id main_thread = std::this_thread::get_id();  // made there, by Messenger
  tasker::Tasker tasker;
  std::atomic<bool> closed{false};  // set by Close, read without the lock on the send path
  std::mutex mu;
  std::unordered_set<Handle> open;
  std::map<uint64_t, plugin::ReplyFunc> awaiting;  // replies the Dart side still owes
  uint64_t next_reply = 1;
};

namespace {

constexpr const char* kEnded = plugin::BinaryMessenger::kApplicationEnded;

// The answer to one incoming message: the response handle and the channel name (for
// log lines), copied from the message, so the sender may outlive the message.
class EngineResponseSender final : public plugin::ResponseSender {
 public:
  EngineResponseSender(std::shared_ptr<Messenger::ReplyPath> path,
                       const embedder::PlatformMessage& message)
      : path_(std::move(path)), channel_(message.Channel), handle_(message.ResponseHandle) {
    if (handle_ != 0) path_->Open(handle_);
  }

  // Answers with an empty reply if no answer was sent (Close has answered it when the
  // application has ended).
  ~EngineResponseSender() override {
    if (Claim() && Deliver({})) {
      LogLine("no reply was sent for a message on channel " + channel_ +
              "; answering it with an empty reply");
    }
  }

  EngineResponseSender(const EngineResponseSender&) = delete;
  EngineResponseSender& operator=(const EngineResponseSender&) = delete;

  // Answers at once on the main thread; from another thread, queues the answer for the
  // main thread and returns at once.
  void Send(Bytes binary_reply) override {
    if (handle_ == 0) return;
    if (!Claim()) {
      LogLine("dropping a second reply to a message on channel " + channel_);
      return;
    }
    if (!Deliver(std::move(binary_reply))) {
      LogLine("dropping a reply to a message on channel " + channel_ +
              ": the application has ended");
    }
  }

  // Answers with an empty reply unless an answer was sent already; writes nothing.
  void AnswerIfUnanswered() {
    if (Claim()) Deliver({});
  }

 private:
  // Whether this call is the first answer; false for a message that expects none.
  bool Claim() { return handle_ != 0 && !answered_.exchange(true, std::memory_order_acq_rel); }

  // The engine is answered on the main thread only. There (a synchronous handler, inside
  // the engine's delivery, or the loop) the answer goes out at once; from another thread
  // it is posted (not Do: no thread waits for the loop). False once the messenger has
  // closed: Close answers the handle then.
  bool Deliver(Bytes binary_reply) {
    if (std::this_thread::get_id() == path_->main_thread) {
      if (path_->closed.load(std::memory_order_acquire)) return false;
      Answer(*path_, handle_, channel_, binary_reply);
      return true;
    }
    // A plain pointer: the task lives in the path's own queue, so the path outlives it.
    return path_->tasker.Post(
        [path = path_.get(), handle = handle_, channel = channel_,
         reply = std::move(binary_reply)] { Answer(*path, handle, channel, reply); });
  }

  static void Answer(Messenger::ReplyPath& path, Handle handle, const std::string& channel,
                     const Bytes& reply) {
    if (!path.Take(handle)) return;
    if (path.engine.SendPlatformMessageResponse(handle, reply) != embedder::ResultSuccess) {
      LogLine("failed sending response for message on channel " + channel);
    }
  }

  const std::shared_ptr<Messenger::ReplyPath> path_;
  const std::string channel_;
  const Handle handle_;
  std::atomic<bool> answered_{false};
};

}  // namespace

Messenger::Messenger(embedder::FlutterEngine& engine, std::function<void()> wakeup)
    : engine_(engine), replies_(std::make_shared<ReplyPath>(engine, std::move(wakeup))) {}

std::unique_ptr<Messenger> NewMessenger(embedder::FlutterEngine& engine,
                                        std::function<void()> wakeup) {
  return std::make_unique<Messenger>(engine, std::move(wakeup));
}

tasker::Tasker& Messenger::EngineTasker() { return replies_->tasker; }

Result<std::optional<Bytes>> Messenger::Send(const std::string& channel,
                                             const Bytes& binary_message) {
  if (std::this_thread::get_id() == main_thread_) {
    if (replies_->closed.load(std::memory_order_acquire)) return {std::nullopt, Error(kEnded)};
    return SendNow(channel, binary_message);
  }
  // The engine takes platform messages on the main thread only; the caller waits, so
  // the references stay valid while the main thread reads them.
  Result<std::optional<Bytes>> result;
  bool started = false;
  if (!replies_->tasker.Do([&] {
        started = true;
        result = SendNow(channel, binary_message);
      })) {
    // The queue logged what the task threw; the loop itself goes on.
    if (started)
      return {std::nullopt, Error("failed to send message: the main thread's task threw")};
    return {std::nullopt, Error(kEnded)};
  }
  return result;
}

Result<std::optional<Bytes>> Messenger::SendNow(const std::string& channel,
                                                const Bytes& binary_message) {
  embedder::PlatformMessage message;
  message.Channel = channel;
  message.Message = binary_message;
  if (engine_.SendPlatformMessage(message) != embedder::ResultSuccess) {
    return {std::nullopt, Error("failed to send message")};
  }
  return {std::nullopt, {}};
}

bool Messenger::RepliesAvailable() const { return embedder::HasResponseHandles(); }

void Messenger::SendWithReply(const std::string& channel, const Bytes& binary_message,
                              plugin::ReplyFunc on_reply) {
  if (std::this_thread::get_id() == main_thread_) {
    SendWithReplyNow(channel, binary_message, std::move(on_reply));
    return;
  }
  // Shared so that it can still be told after a refused hand-over.
  auto f = std::make_shared<plugin::ReplyFunc>(std::move(on_reply));
  if (!replies_->tasker.Post([this, channel, binary_message, f] {
        SendWithReplyNow(channel, binary_message, std::move(*f));
      })) {
    (*f)({{}, Error(kEnded)});
  }
}

void Messenger::SendWithReplyNow(const std::string& channel, const Bytes& binary_message,
                                 plugin::ReplyFunc on_reply) {
  if (replies_->closed.load(std::memory_order_acquire)) {
    on_reply({{}, Error(kEnded)});
    return;
  }
  // Told from the loop, never inside the caller's own call: a caller may send again from
  // its reply function.
  auto later = [this](plugin::ReplyFunc f, Error err) {
    auto shared = std::make_shared<plugin::ReplyFunc>(std::move(f));
    if (!replies_->tasker.Post([shared, err] { (*shared)({{}, err}); })) (*shared)({{}, err});
  };
  if (!embedder::HasResponseHandles()) {
    auto [reply, err] = SendNow(channel, binary_message);
    later(std::move(on_reply), err ? err : Error(kReplyUnavailable));
    return;
  }
  const uint64_t id = replies_->Await(std::move(on_reply));
  embedder::PlatformMessage message;
  message.Channel = channel;
  message.Message = binary_message;
  const embedder::Result result = engine_.SendPlatformMessage(
      message, [path = replies_, id](std::vector<uint8_t> reply) {
        if (plugin::ReplyFunc f = path->TakeAwaiting(id)) f({std::move(reply), {}});
      });
  if (result != embedder::ResultSuccess) {
    if (plugin::ReplyFunc f = replies_->TakeAwaiting(id)) {
      later(std::move(f), Error("failed to send message"));
    }
  }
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
  auto sender = std::make_shared<EngineResponseSender>(replies_, message);
  if (!handler) {
    LogLine("no handler found for channel " + message.Channel);
    sender->AnswerIfUnanswered();
    return;
  }
  Error err;
  // Nothing may unwind into the engine's C callback.
  if (Error thrown = CatchException([&] { err = handler(message.Message, sender); })) {
    err = thrown;
  }
  if (err) {
    LogLine("handling message on channel " + message.Channel + " failed: " + err.Text());
    sender->AnswerIfUnanswered();
  }
}

void Messenger::Close() {
  // What was handed over before the end still reaches the engine, which runs until
  // after this call: queued messages and answers, then the answers posted meanwhile.
  replies_->tasker.ExecuteTasks();
  for (std::function<void()>& posted : replies_->tasker.Close()) posted();
  replies_->closed.store(true, std::memory_order_release);
  // Replies that have not come will not be awaited: their senders learn it now.
  for (plugin::ReplyFunc& f : replies_->TakeAllAwaiting()) f({{}, Error(kEnded)});
  // The Dart side would otherwise wait for ever, and a handle must be answered before
  // the engine that made it shuts down.
  for (Handle handle : replies_->TakeAll()) {
    if (engine_.SendPlatformMessageResponse(handle, {}) != embedder::ResultSuccess) {
      LogLine("failed sending an empty response while closing");
    }
  }
}

}  // namespace flutter

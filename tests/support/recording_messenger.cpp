/*
 * Keeps in memory what a test sends, registers and answers, so that the test can look at it
 * afterwards. Each object guards its state with its own mutex, and readers return copies, so a
 * result stays as it was when another thread records more. Deliver joins the two classes: it looks
 * up a handler, calls it with a new sender and returns that sender for inspection.
 */
#include "tests/support/recording_messenger.hpp"

#include <gtest/gtest.h>

namespace tarnex::testing {

using flutter::Bytes;

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }

void RecordingResponseSender::Send(Bytes binary_reply) {
  std::lock_guard lock(mu_);
  // The reply and its thread are pushed under one lock, so the same index in both lists belongs to
  // the same answer.
  replies_.push_back(std::move(binary_reply));
  threads_.push_back(std::this_thread::get_id());
}

std::vector<Bytes> RecordingResponseSender::Replies() const {
  std::lock_guard lock(mu_);
  return replies_;
}

std::vector<std::thread::id> RecordingResponseSender::Threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

size_t RecordingResponseSender::Count() const {
  std::lock_guard lock(mu_);
  return replies_.size();
}

std::string RecordingResponseSender::Reply() const {
  std::lock_guard lock(mu_);
  // EXPECT_EQ does not leave the function, so the return below must still cope with an empty list.
  EXPECT_EQ(replies_.size(), 1u) << "expected exactly one answer";
  return replies_.empty() ? std::string() : ToString(replies_.back());
}

flutter::Result<std::optional<Bytes>> RecordingMessenger::Send(const std::string& channel,
                                                               const Bytes& binary_message) {
  std::lock_guard lock(mu_);
  if (send_err_) return {std::nullopt, send_err_};
  sent_.push_back({channel, binary_message});
  return {reply_, {}};
}

void RecordingMessenger::SetChannelHandler(const std::string& channel,
                                           flutter::plugin::ChannelHandlerFunc handler) {
  std::lock_guard lock(mu_);
  // An empty handler removes the entry, so HasHandler turns false and Deliver returns null instead
  // of calling it.
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

void RecordingMessenger::SetSendResult(std::optional<Bytes> reply, flutter::Error err) {
  std::lock_guard lock(mu_);
  reply_ = std::move(reply);
  send_err_ = std::move(err);
}

std::shared_ptr<RecordingResponseSender> RecordingMessenger::Deliver(
    const std::string& channel, const std::string& message, flutter::Error* handler_error) {
  flutter::plugin::ChannelHandlerFunc handler;
  {
    std::lock_guard lock(mu_);
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) return nullptr;
    // Copied so that the handler runs without mu_ held: the mutex is not recursive, and a handler
    // that calls Send or SetChannelHandler here would otherwise deadlock.
    handler = it->second;
  }
  auto sender = std::make_shared<RecordingResponseSender>();
  flutter::Error err = handler(ToBytes(message), sender);
  if (handler_error != nullptr) *handler_error = err;
  return sender;
}

bool RecordingMessenger::HasHandler(const std::string& channel) const {
  std::lock_guard lock(mu_);
  return handlers_.count(channel) > 0;
}

std::vector<RecordingMessenger::Sent> RecordingMessenger::SentMessages() const {
  std::lock_guard lock(mu_);
  return sent_;
}

}  // namespace tarnex::testing

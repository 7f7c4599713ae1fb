#pragma once

// A BinaryMessenger for channel and plugin tests: it records what is sent and
// registered, and delivers messages to the registered handlers as the real messenger
// does (on the calling thread), with a response sender that records every answer.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tarnex/plugin/binary_messenger.hpp"

namespace tarnex::testing {

// Records each answer with the thread that gave it. Unlike the messenger's sender it
// keeps second answers too, so that tests can see them. Thread-safe.
class RecordingResponseSender final : public flutter::plugin::ResponseSender {
 public:
  void Send(flutter::Bytes binary_reply) override;

  std::vector<flutter::Bytes> Replies() const;
  std::vector<std::thread::id> Threads() const;
  size_t Count() const;
  // The only answer as text; fails the test unless there is exactly one.
  std::string Reply() const;

 private:
  mutable std::mutex mu_;
  std::vector<flutter::Bytes> replies_;
  std::vector<std::thread::id> threads_;
};

class RecordingMessenger final : public flutter::plugin::BinaryMessenger {
 public:
  struct Sent {
    std::string channel;
    flutter::Bytes message;
  };

  flutter::Result<std::optional<flutter::Bytes>> Send(
      const std::string& channel, const flutter::Bytes& binary_message) override;
  void SetChannelHandler(const std::string& channel,
                         flutter::plugin::ChannelHandlerFunc handler) override;

  // What Send answers from now on (by default: an absent reply and no error). A refused
  // send records nothing.
  void SetSendResult(std::optional<flutter::Bytes> reply, flutter::Error err = {});

  // Hands |message| to the handler of |channel| with a new recording sender and
  // returns the handler's error in |*handler_error|. Null when the channel has no handler.
  std::shared_ptr<RecordingResponseSender> Deliver(const std::string& channel,
                                                   const std::string& message,
                                                   flutter::Error* handler_error = nullptr);

  bool HasHandler(const std::string& channel) const;
  std::vector<Sent> SentMessages() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, flutter::plugin::ChannelHandlerFunc> handlers_;
  std::vector<Sent> sent_;
  std::optional<flutter::Bytes> reply_;
  flutter::Error send_err_;
};

flutter::Bytes ToBytes(std::string_view s);
std::string ToString(const flutter::Bytes& b);

}  // namespace tarnex::testing

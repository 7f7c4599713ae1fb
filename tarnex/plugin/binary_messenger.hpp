#pragma once

// The messaging contracts on which every channel and plugin is built.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tarnex/error.hpp"
#include "tarnex/plugin/value.hpp"

namespace flutter::plugin {

// Answers the one incoming message it was made for. Send never blocks and may be
// called from any thread. Only the first answer reaches the engine; a second one is
// dropped with a log line. A sender dropped without answering a message that expects
// a reply answers it with an empty reply (and a log line), so the Dart side never
// waits forever. Answers to a message that expects no reply are dropped silently.
// Once the main loop has ended the engine's messenger has answered every open message
// with an empty reply: a later answer is dropped with a log line.
class ResponseSender {
 public:
  virtual ~ResponseSender() = default;
  virtual void Send(Bytes binary_reply) = 0;
};

// Handles one incoming message of a channel, on the main thread. The handler answers
// through |response_sender|, now or later from any thread (it may keep the sender).
// Returning an error makes the messenger log it and answer with an empty reply, unless
// the handler has answered already.
using ChannelHandlerFunc = std::function<Error(const Bytes& binary_message,
                                               std::shared_ptr<ResponseSender> response_sender)>;

// What comes back for a message sent with a reply: the Dart side's reply bytes (empty
// for an empty reply), or an error when no reply can come.
using ReplyFunc = std::function<void(Result<Bytes> reply)>;

// The router between the engine's platform messages and the plugins.
class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Sends one message to the Dart side on |channel|. Any thread: the engine's messenger
  // hands a message from another thread to the main thread and waits until the engine
  // has taken it. It asks for no reply, so its reply is always absent (std::nullopt).
  // Fails with "failed to send message" when the engine refuses, and with "failed to
  // send message: the application has ended" once the main loop has ended.
  virtual Result<std::optional<Bytes>> Send(const std::string& channel,
                                            const Bytes& binary_message) = 0;

  // Sends one message to the Dart side on |channel| and hands its reply to |on_reply|,
  // exactly once. Any thread; the engine's messenger calls |on_reply| on the main
  // thread, never inside this call when called there, with the reply bytes or with an
  // error: the engine refused the message, the engine cannot hand back replies (the
  // message is sent all the same, as by Send), or the application ended first. This
  // default, for messengers that cannot wait for replies, sends with Send and reports
  // the reply as unavailable at once, on the calling thread.
  virtual void SendWithReply(const std::string& channel, const Bytes& binary_message,
                             ReplyFunc on_reply) {
    auto [reply, err] = Send(channel, binary_message);
    if (err) {
      on_reply({{}, err});
    } else if (reply) {
      on_reply({std::move(*reply), {}});
    } else {
      on_reply({{}, Error(kReplyUnavailable)});
    }
  }

  // Whether SendWithReply can deliver the Dart side's replies here. Any thread.
  virtual bool RepliesAvailable() const { return false; }

  // The error of a send after the main loop has ended, and of a reply still awaited then.
  static constexpr const char* kApplicationEnded =
      "failed to send message: the application has ended";

  // The error text of a reply that cannot come because the engine hands none back.
  static constexpr const char* kReplyUnavailable =
      "no reply: the engine does not hand back replies";

  // Installs, replaces or (with an empty handler) removes the handler of |channel|.
  // Any thread, any time, also from inside a handler.
  virtual void SetChannelHandler(const std::string& channel,
                                 ChannelHandlerFunc channel_handler) = 0;
};

}  // namespace flutter::plugin

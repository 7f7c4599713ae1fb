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

  // Installs, replaces or (with an empty handler) removes the handler of |channel|.
  // Any thread, any time, also from inside a handler.
  virtual void SetChannelHandler(const std::string& channel,
                                 ChannelHandlerFunc channel_handler) = 0;
};

}  // namespace flutter::plugin

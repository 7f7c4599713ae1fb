/*
 * Routes the messages of one named channel to handlers registered by method name, and sends calls
 * out on the same channel. The constructor installs a messenger callback that decodes a message,
 * looks up its handler and runs it either at once or on the worker pool. The handler's result,
 * returned error or escaped exception then becomes an envelope for the response sender. The
 * handler table lives in a shared state object, which the callback and queued jobs hold as well.
 * InvokeMethod takes the opposite path and does not touch that table.
 */
#include "tarnex/plugin/method-channel.hpp"

#include <cstdio>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#if defined(__has_include)
#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define TARNEX_HAVE_BACKTRACE 1
#endif
#endif

#include "tarnex/plugin/log.hpp"
#include "tarnex/plugin/worker-pool.hpp"

namespace flutter::plugin {
namespace {

struct methodHandlerRegistration {
  std::shared_ptr<MethodHandler> handler;
  // True runs the handler on the thread that delivered the message; false queues it on the worker
  // pool.
  bool sync = false;
};

// The frames of the catching thread go to standard error; the throwing frames are gone
// by then, so the header names the failure and the thread.
void dumpCallStack(const std::string& description) {
  std::ostringstream thread;
  thread << std::this_thread::get_id();
  std::fprintf(stderr, "abort in method handler: %s\nthread %s, call stack:\n", description.c_str(),
               thread.str().c_str());
#ifdef TARNEX_HAVE_BACKTRACE
  void* frames[64];
  const int n = backtrace(frames, 64);
  // backtrace_symbols_fd writes straight to the descriptor, so buffered text must go out first or
  // the header could appear after the frames.
  std::fflush(stderr);
  backtrace_symbols_fd(frames, n, fileno(stderr));
#else
  std::fprintf(stderr, "  (no call stack on this platform)\n");
#endif
  std::fflush(stderr);
}

}  // namespace

struct MethodChannel::state : std::enable_shared_from_this<state> {
  state(std::string channelName, std::shared_ptr<const MethodCodec> methodCodec)
      : channelName(std::move(channelName)), methodCodec(std::move(methodCodec)) {}

  void setHandler(const std::string& methodName, std::shared_ptr<MethodHandler> handler,
                  bool sync) {
    std::unique_lock lock(methodsLock);
    if (handler) {
      methods[methodName] = {std::move(handler), sync};
    } else {
      methods.erase(methodName);
    }
  }

  // Returns an error only when the message cannot be decoded. A missing handler or one that fails
  // is answered through responseSender, and the messenger still sees success.
  Error handleChannelMessage(const Bytes& binaryMessage,
                             std::shared_ptr<ResponseSender> responseSender) {
    auto [call, err] = methodCodec->DecodeMethodCall(binaryMessage);
    if (err) return Error::Wrap("failed to decode incomming message", err);

    methodHandlerRegistration registration;
    {
      // The registration is copied so that the lock is released before the handler runs. A handler
      // may therefore call Handle on its own channel without deadlock, and replacing it meanwhile
      // does not destroy the one in use.
      std::shared_lock lock(methodsLock);
      if (auto it = methods.find(call.Method); it != methods.end()) registration = it->second;
    }
    if (!registration.handler) {
      LogLine("no method handler registered for method '" + call.Method + "' on channel '" +
              channelName + "'");
      responseSender->Send({});
      return {};
    }
    if (registration.sync) {
      handleMethodCall(*registration.handler, call, *responseSender);
      return {};
    }
    // The job owns all it needs: self keeps the codec and channel name alive even if the
    // MethodChannel is destroyed before the job runs. shared_from_this requires that a shared_ptr
    // owns this state, as the constructor arranges.
    handlerPool().Submit([self = shared_from_this(), handler = std::move(registration.handler),
                          call = std::move(call), responseSender = std::move(responseSender)] {
      self->handleMethodCall(*handler, call, *responseSender);
    });
    return {};
  }

  void handleMethodCall(MethodHandler& handler, const MethodCall& call,
                        ResponseSender& responseSender) {
    try {
      auto [reply, err] = handler.HandleMethod(call.Arguments);
      if (err) {
        LogLine("handler for method '" + call.Method + "' on channel '" + channelName +
                "' returned an error: " + err.Text());
        sendError(call, err.Text(), responseSender);
        return;
      }
      auto [envelope, encodeErr] = methodCodec->EncodeSuccessEnvelope(reply);
      // An encoding failure is only logged. The Send below still runs, so the call is answered
      // with the envelope returned beside the error, which is empty with JSONMethodCodec.
      if (encodeErr) {
        LogLine("failed to encode success envelope for method '" + call.Method + "' on channel '" +
                channelName + "', error: " + encodeErr.Text());
      }
      responseSender.Send(std::move(envelope));
    } catch (const std::exception& e) {
      recover(call, e.what(), responseSender);
    } catch (...) {
      recover(call, "unknown exception", responseSender);
    }
  }

  // An escaped exception is answered like a returned error, so that the Dart side is
  // not left waiting; the line and the call stack tell the developer.
  void recover(const MethodCall& call, const std::string& description,
               ResponseSender& responseSender) {
    LogLine("recovered from panic while handling call for method '" + call.Method +
            "' on channel '" + channelName + "': " + description);
    dumpCallStack(description);
    sendError(call, description, responseSender);
  }

  void sendError(const MethodCall& call, const std::string& message,
                 ResponseSender& responseSender) {
    // The code is the same for each failure and the details are an empty Value, so with
    // JSONMethodCodec a handler error "boom" is sent as ["error","boom",null].
    auto [envelope, err] = methodCodec->EncodeErrorEnvelope("error", message, Value());
    if (err) {
      LogLine("failed to encode error envelope for method '" + call.Method + "' on channel '" +
              channelName + "', error: " + err.Text());
    }
    responseSender.Send(std::move(envelope));
  }

  const std::string channelName;
  const std::shared_ptr<const MethodCodec> methodCodec;
  std::unordered_map<std::string, methodHandlerRegistration> methods;
  // Guards methods alone: shared for lookups, exclusive in setHandler. The name and codec pointer
  // are const and are read without it.
  std::shared_mutex methodsLock;
};

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string channelName,
                             std::shared_ptr<const MethodCodec> methodCodec)
    : messenger_(messenger),
      state_(std::make_shared<state>(std::move(channelName), std::move(methodCodec))) {
  // The name is read from state_ because the parameter has already been moved from. The callback
  // captures the shared state and not this, so it stays valid after the MethodChannel is gone.
  messenger_.SetChannelHandler(
      state_->channelName,
      [s = state_](const Bytes& binaryMessage, std::shared_ptr<ResponseSender> r) {
        return s->handleChannelMessage(binaryMessage, std::move(r));
      });
}

// A null handler removes the method. Handle and HandleSync share one table, so the later
// registration for a name replaces the earlier one, whichever of the two made it.
void MethodChannel::Handle(const std::string& methodName, std::shared_ptr<MethodHandler> handler) {
  state_->setHandler(methodName, std::move(handler), false);
}

void MethodChannel::HandleFunc(const std::string& methodName, MethodHandlerFunc::Function f) {
  Handle(methodName, MethodHandlerFunc::From(std::move(f)));
}

// The delivering thread is held until the handler has returned and its reply has been sent.
void MethodChannel::HandleSync(const std::string& methodName,
                               std::shared_ptr<MethodHandler> handler) {
  state_->setHandler(methodName, std::move(handler), true);
}

void MethodChannel::HandleFuncSync(const std::string& methodName, MethodHandlerFunc::Function f) {
  HandleSync(methodName, MethodHandlerFunc::From(std::move(f)));
}

// Encoding and sending failures come back with their own prefix. An error envelope from the other
// side is returned as the codec's error, unwrapped, so with JSONMethodCodec the caller can still
// reach the FlutterError in it.
Result<Value> MethodChannel::InvokeMethod(const std::string& name, const Value& arguments) {
  auto [data, err] = state_->methodCodec->EncodeMethodCall(MethodCall{name, arguments});
  if (err) return {{}, Error::Wrap("failed to encode methodcall", err)};
  auto [reply, sendErr] = messenger_.Send(state_->channelName, data);
  if (sendErr) return {{}, Error::Wrap("failed to send methodcall", sendErr)};
  // The messenger asks the engine for no reply: a delivered call has nothing to decode.
  if (!reply) return {};
  return state_->methodCodec->DecodeEnvelope(*reply);
}

const std::string& MethodChannel::Name() const { return state_->channelName; }

std::unique_ptr<MethodChannel> NewMethodChannel(BinaryMessenger& messenger, std::string channelName,
                                                std::shared_ptr<const MethodCodec> methodCodec) {
  return std::make_unique<MethodChannel>(messenger, std::move(channelName), std::move(methodCodec));
}

}  // namespace flutter::plugin

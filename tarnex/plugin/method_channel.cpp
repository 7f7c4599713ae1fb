/*
 * Routes method calls between the messenger and registered handlers, in both directions. An
 * incoming message is decoded, its registration is looked up by method name, and the call is
 * answered on the delivering thread, on a pool thread, or later through a responder. Returned
 * results and escaped exceptions end in the same pattern: encode an envelope, then send it. The
 * messenger's callback, pool tasks and responders share ownership of one state object, so handling
 * goes on after the channel object is gone. Outgoing calls use that state's codec and name, but
 * not its handler table.
 */
#include "tarnex/plugin/method_channel.hpp"

#include "tarnex/plugin/flutter_error.hpp"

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

#include "tarnex/log.hpp"
#include "tarnex/plugin/worker_pool.hpp"

namespace flutter::plugin {
namespace {

struct MethodHandlerRegistration {
  // Shared, so that a call which has copied the entry keeps its handler alive when the method is
  // replaced or removed meanwhile.
  std::shared_ptr<MethodHandler> handler;
  // Looked at only for entries with a |handler|: true runs it on the delivering thread, false on
  // the pool.
  bool sync = false;
  DeferredMethodFunc deferred;  // set instead of |handler| by HandleDeferred
  bool ignored = false;         // set instead of both by HandleIgnored
};

// The frames of the catching thread go to standard error; the throwing frames are gone
// by then, so the header names the failure and the thread.
void DumpCallStack(const std::string& description) {
  std::ostringstream thread;
  thread << std::this_thread::get_id();
  std::fprintf(stderr, "abort in method handler: %s\nthread %s, call stack:\n", description.c_str(),
               thread.str().c_str());
#ifdef TARNEX_HAVE_BACKTRACE
  // A deeper stack is cut to its innermost 64 frames.
  void* frames[64];
  const int n = backtrace(frames, 64);
  // backtrace_symbols_fd writes straight to the descriptor, past stdio, so a header still buffered
  // would come out after the frames.
  std::fflush(stderr);
  backtrace_symbols_fd(frames, n, fileno(stderr));
#else
  std::fprintf(stderr, "  (no call stack on this platform)\n");
#endif
  std::fflush(stderr);
}

}  // namespace

// The call a responder answers: its channel (kept alive for the codec), the method (for
// log lines) and the messenger's one-shot sender.
struct MethodResponder::Call {
  std::shared_ptr<MethodChannel::State> channel;
  MethodCall call;
  // The same object HandleDeferredCall keeps for its exception path, so an answer from |f| and one
  // from Recover meet in one sender.
  std::shared_ptr<ResponseSender> response_sender;
};

// Pool tasks and responders hold on to the state through shared_from_this, which works only
// because the channel's constructor creates it with make_shared.
struct MethodChannel::State : std::enable_shared_from_this<State> {
  State(std::string channel_name, std::shared_ptr<const MethodCodec> method_codec)
      : channel_name(std::move(channel_name)), method_codec(std::move(method_codec)) {}

  // An empty registration erases the entry, so a null handler or an empty deferred function acts
  // as removal. Calls that were looked up before keep their copy and still run.
  void SetHandler(const std::string& method_name, MethodHandlerRegistration registration) {
    std::unique_lock lock(methods_lock);
    if (registration.handler || registration.deferred || registration.ignored) {
      methods[method_name] = std::move(registration);
    } else {
      methods.erase(method_name);
    }
  }

  // The order of the checks matters: ignored and deferred entries have no |handler|, so testing
  // for a missing handler first would report them as unregistered. Only a decoding failure is
  // returned as an error; a handler's failure goes to the Dart side as an envelope.
  Error HandleChannelMessage(const Bytes& binary_message,
                             std::shared_ptr<ResponseSender> response_sender) {
    auto [call, err] = method_codec->DecodeMethodCall(binary_message);
    if (err) return Error::Wrap("failed to decode incomming message", err);

    MethodHandlerRegistration registration;
    {
      // The entry is copied and the lock released before any handler runs. A synchronous handler
      // may therefore register or remove methods itself; under this lock it would wait forever for
      // the exclusive one in SetHandler.
      std::shared_lock lock(methods_lock);
      if (auto it = methods.find(call.Method); it != methods.end()) registration = it->second;
    }
    if (registration.ignored) {
      response_sender->Send({});
      return {};
    }
    if (registration.deferred) {
      HandleDeferredCall(registration.deferred, call, std::move(response_sender));
      return {};
    }
    if (!registration.handler) {
      LogLine("no method handler registered for method '" + call.Method + "' on channel '" +
              channel_name + "'");
      response_sender->Send({});
      return {};
    }
    if (registration.sync) {
      HandleMethodCall(*registration.handler, call, *response_sender);
      return {};
    }
    // This function may return before the task runs, so the task owns the state, handler, call and
    // sender instead of referring to locals.
    HandlerPool().Submit([self = shared_from_this(), handler = std::move(registration.handler),
                          call = std::move(call), response_sender = std::move(response_sender)] {
      self->HandleMethodCall(*handler, call, *response_sender);
    });
    return {};
  }

  // Serves both the synchronous and the pool path. Reply is inside the try as well, so an
  // exception thrown while the result is encoded also ends in Recover.
  void HandleMethodCall(MethodHandler& handler, const MethodCall& call,
                        ResponseSender& response_sender) {
    try {
      Reply(call, handler.HandleMethod(call.Arguments), response_sender);
    } catch (const std::exception& e) {
      Recover(call, e.what(), response_sender);
    } catch (...) {
      Recover(call, "unknown exception", response_sender);
    }
  }

  void HandleDeferredCall(const DeferredMethodFunc& f, const MethodCall& call,
                          std::shared_ptr<ResponseSender> response_sender) {
    // The responder may be held for long, so the arguments are left out: Reply needs just the
    // method name, for its log lines. The sender is copied, not moved, because the catch blocks
    // below still need it.
    auto answer = std::make_shared<const MethodResponder::Call>(
        MethodResponder::Call{shared_from_this(), {call.Method, Value()}, response_sender});
    try {
      f(call.Arguments, MethodResponder(std::move(answer)));
    } catch (const std::exception& e) {
      Recover(call, e.what(), *response_sender);
    } catch (...) {
      Recover(call, "unknown exception", *response_sender);
    }
  }

  void Reply(const MethodCall& call, Result<Value> result, ResponseSender& response_sender) {
    if (result.err) {
      LogLine("handler for method '" + call.Method + "' on channel '" + channel_name +
              "' returned an error: " + result.err.Text());
      SendError(call, result.err.Text(), response_sender);
      return;
    }
    auto [envelope, encode_err] = method_codec->EncodeSuccessEnvelope(result.value);
    // The failure is logged but does not stop the reply: the bytes that came back with the error
    // are still sent.
    if (encode_err) {
      LogLine("failed to encode success envelope for method '" + call.Method + "' on channel '" +
              channel_name + "', error: " + encode_err.Text());
    }
    response_sender.Send(std::move(envelope));
  }

  // An escaped exception is answered like a returned error, so that the Dart side is
  // not left waiting; the line and the call stack tell the developer.
  void Recover(const MethodCall& call, const std::string& description,
               ResponseSender& response_sender) {
    LogLine("recovered from panic while handling call for method '" + call.Method +
            "' on channel '" + channel_name + "': " + description);
    DumpCallStack(description);
    SendError(call, description, response_sender);
  }

  // Returned errors and escaped exceptions both come here with the same code and empty details, so
  // the Dart side can tell them apart by the message alone.
  void SendError(const MethodCall& call, const std::string& message,
                 ResponseSender& response_sender) {
    auto [envelope, err] = method_codec->EncodeErrorEnvelope("error", message, Value());
    if (err) {
      LogLine("failed to encode error envelope for method '" + call.Method + "' on channel '" +
              channel_name + "', error: " + err.Text());
    }
    response_sender.Send(std::move(envelope));
  }

  const std::string channel_name;
  const std::shared_ptr<const MethodCodec> method_codec;
  std::unordered_map<std::string, MethodHandlerRegistration> methods;
  // Guards |methods| only; the name and the codec pointer are const and are read without it.
  std::shared_mutex methods_lock;
};

// Encodes and sends on the calling thread. |call_| keeps the state alive, so this works after the
// channel object has been destroyed.
void MethodResponder::Send(Result<Value> result) const {
  call_->channel->Reply(call_->call, std::move(result), *call_->response_sender);
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string channel_name,
                             std::shared_ptr<const MethodCodec> method_codec)
    : messenger_(messenger),
      state_(std::make_shared<State>(std::move(channel_name), std::move(method_codec))) {
  // The callback holds the state and not |this|, since the messenger may still deliver to this
  // name after the channel object is gone.
  messenger_.SetChannelHandler(
      state_->channel_name,
      [s = state_](const Bytes& binary_message, std::shared_ptr<ResponseSender> r) {
        return s->HandleChannelMessage(binary_message, std::move(r));
      });
}

void MethodChannel::Handle(const std::string& method_name, std::shared_ptr<MethodHandler> handler) {
  // The braces fill the fields in declaration order: handler, sync, deferred; |ignored| stays
  // false.
  state_->SetHandler(method_name, {std::move(handler), false, nullptr});
}

void MethodChannel::HandleFunc(const std::string& method_name, MethodHandlerFunc::Function f) {
  Handle(method_name, MethodHandlerFunc::From(std::move(f)));
}

void MethodChannel::HandleSync(const std::string& method_name,
                               std::shared_ptr<MethodHandler> handler) {
  state_->SetHandler(method_name, {std::move(handler), true, nullptr});
}

void MethodChannel::HandleDeferred(const std::string& method_name, DeferredMethodFunc f) {
  // The sync flag has no effect here, because deferred entries are dispatched before it is looked
  // at.
  state_->SetHandler(method_name, {nullptr, true, std::move(f)});
}

void MethodChannel::HandleIgnored(const std::string& method_name) {
  state_->SetHandler(method_name, {nullptr, true, nullptr, true});
}

void MethodChannel::HandleFuncSync(const std::string& method_name, MethodHandlerFunc::Function f) {
  HandleSync(method_name, MethodHandlerFunc::From(std::move(f)));
}

Result<Value> MethodChannel::InvokeMethod(const std::string& name, const Value& arguments) {
  auto [data, err] = state_->method_codec->EncodeMethodCall(MethodCall{name, arguments});
  if (err) return {{}, Error::Wrap("failed to encode methodcall", err)};
  auto [reply, send_err] = messenger_.Send(state_->channel_name, data);
  if (send_err) return {{}, Error::Wrap("failed to send methodcall", send_err)};
  // The messenger asks the engine for no reply: a delivered call has nothing to decode.
  if (!reply) return {};
  // Passed on without a prefix, unlike the errors above, so the decoder's error reaches the caller
  // as it is.
  return state_->method_codec->DecodeEnvelope(*reply);
}

void MethodChannel::InvokeMethod(const std::string& name, const Value& arguments,
                                 std::function<void(Result<Value>)> on_result) {
  auto [data, err] = state_->method_codec->EncodeMethodCall(MethodCall{name, arguments});
  if (err) {
    // Here |on_result| runs on the calling thread, before this function returns, so a caller must
    // not hold a lock that the callback takes.
    on_result({{}, Error::Wrap("failed to encode methodcall", err)});
    return;
  }
  // The callback owns the codec, the name and |on_result|, so a reply may arrive after the channel
  // is destroyed.
  messenger_.SendWithReply(
      state_->channel_name, data,
      [codec = state_->method_codec, name, on_result = std::move(on_result)](Result<Bytes> reply) {
        // The order matters: a failed send has no reply to look at, and an empty reply is no
        // envelope, so both are sorted out before decoding.
        if (reply.err) {
          on_result({{}, Error::Wrap("failed to send methodcall", reply.err)});
        } else if (reply.value.empty()) {
          on_result({{}, Error::Of(MethodNotImplemented{name})});
        } else if (auto [value, decode_err] = codec->DecodeEnvelope(reply.value);
                   decode_err && !decode_err.As<FlutterError>()) {
          on_result({{}, Error::Wrap("failed to decode reply", decode_err)});
        } else {
          // Reached with a value, or with an error carrying a FlutterError. The latter is a real
          // answer from the Dart side, so it is not labelled as a decoding failure.
          on_result({std::move(value), decode_err});
        }
      });
}

const std::string& MethodChannel::Name() const { return state_->channel_name; }

std::unique_ptr<MethodChannel> NewMethodChannel(BinaryMessenger& messenger,
                                                std::string channel_name,
                                                std::shared_ptr<const MethodCodec> method_codec) {
  return std::make_unique<MethodChannel>(messenger, std::move(channel_name),
                                         std::move(method_codec));
}

}  // namespace flutter::plugin

/*
 * Reads the clipboard's text as a small state machine driven by X events. Request resets the state
 * and sends the first request; Await then feeds each event to Handle, which passes the owner's
 * answer to TakeAnswer and the parts of a large text to TakePiece. Both fetch the data with
 * TakeProperty and, once the text is whole, finish it in Text. Inside this chain nullopt means the
 * read goes on, while a value ends it. target_ and in_pieces_ carry the state from one event to
 * the next, so Request has to come before Await.
 */
#include "tarnex/desktop/x11/selection_reader.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <ctime>
#include <utility>

namespace flutter::x11 {
namespace {

constexpr char kCannotRead[] = "X11: cannot read the clipboard's text";
constexpr char kBroken[] = "X11: the clipboard connection broke";

// Latin-1 is the first 256 code points: one or two UTF-8 bytes each.
std::string Latin1ToUTF8(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    // char may be signed: without the cast a byte such as 0xE9 would be negative and pass the test
    // below as ASCII.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // 0xE9 (é) gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace

SelectionReader::SelectionReader(xcb_connection_t* connection, std::string display_name)
    : connection_(connection), display_name_(std::move(display_name)) {}

// The server drops the connection's window along with it, so the window needs no destroy call.
SelectionReader::~SelectionReader() { xcb_disconnect(connection_); }

Result<std::unique_ptr<SelectionReader>> SelectionReader::Open(const std::string& display_name) {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display_name.c_str(), &screen_number);
  // Made before the checks: its destructor disconnects, also a connection that failed.
  std::unique_ptr<SelectionReader> reader(new SelectionReader(connection, display_name));
  // xcb_connect never returns null; a failure shows only here, and must be caught before the
  // connection's setup data is used to make the window.
  if (xcb_connection_has_error(connection) != 0) {
    return {nullptr,
            Error("X11: cannot connect to display " + display_name + " for the clipboard")};
  }
  // The window the owner's answer goes to. Its property changes are the pieces of a
  // large text.
  reader->window_ = MakeHiddenWindow(connection, screen_number, XCB_EVENT_MASK_PROPERTY_CHANGE);
  const AtomName names[] = {{"CLIPBOARD", &reader->clipboard_},
                            {"UTF8_STRING", &reader->utf8_string_},
                            {"INCR", &reader->incr_},
                            {"TARNEX_CLIPBOARD", &reader->property_}};
  if (!InternAtoms(connection, names)) {
    return {nullptr, Error("X11: cannot look up the clipboard's atoms")};
  }
  return {std::move(reader), {}};
}

// Clears what an earlier read left behind: a fallback to STRING, or pieces gathered only in part.
Error SelectionReader::Request() {
  awaiting_ = true;
  target_ = utf8_string_;
  in_pieces_ = false;
  pieces_.clear();
  return Convert(target_);
}

Error SelectionReader::Convert(uint32_t target) {
  xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
  // xcb buffers requests, and polling for events does not send them: without the flush Await could
  // wait for an answer to a request that never left.
  if (xcb_flush(connection_) <= 0) return Error(kBroken);
  return {};
}

std::optional<Result<std::string>> SelectionReader::Await(
    std::chrono::steady_clock::time_point deadline, int cancel_fd) {
  for (;;) {
    // The queue is emptied before sleeping, because xcb may have read events off the socket while
    // it waited for a reply, and ppoll would not wake for those.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      Owned<xcb_generic_event_t> owned(event);
      if (auto outcome = Handle(*event)) {
        awaiting_ = false;
        return outcome;
      }
    }
    // A broken connection yields no more events, so without this test the loop would go on until
    // the deadline.
    if (xcb_connection_has_error(connection_) != 0) {
      awaiting_ = false;
      return Result<std::string>{{}, Error(kBroken)};
    }
    // Worked out anew on each turn, so unrelated events cannot stretch the wait past the deadline.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    // tv_nsec must stay below one second: 1500000000 ns becomes 1 s and 500000000 ns.
    const timespec timeout{static_cast<time_t>(ns / 1000000000),
                           static_cast<long>(ns % 1000000000)};
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    // With a negative cancel_fd only the first entry is polled and the second's revents stays 0.
    // The result needs no check: after a timeout or a signal the loop comes round and the deadline
    // test decides.
    ppoll(fds, cancel_fd >= 0 ? 2 : 1, &timeout, nullptr);
    if ((fds[1].revents & POLLIN) != 0) return std::nullopt;
  }
}

std::optional<Result<std::string>> SelectionReader::Handle(const xcb_generic_event_t& event) {
  // The high bit marks events sent by another client, as the owner's answer is.
  const uint8_t type = event.response_type & 0x7f;
  if (!awaiting_) return std::nullopt;  // left over from a read that has ended
  // Before in_pieces_ is set these events are passed over: the owner writes the property for its
  // first answer too, and that one is read on the selection event instead.
  if (type == XCB_PROPERTY_NOTIFY && in_pieces_) {
    const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    // Each read deletes the property, which raises an event of its own; only a new value is a
    // piece.
    if (change.window != window_ || change.atom != property_ ||
        change.state != XCB_PROPERTY_NEW_VALUE) {
      return std::nullopt;
    }
    return TakePiece();
  }
  if (type != XCB_SELECTION_NOTIFY) return std::nullopt;
  const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
  // Comparing the target keeps an answer for UTF8_STRING from being taken as the one for STRING
  // after the fallback.
  if (notify.requestor != window_ || notify.selection != clipboard_ || notify.target != target_) {
    return std::nullopt;
  }
  return TakeAnswer(notify.property);
}

Owned<xcb_get_property_reply_t> SelectionReader::TakeProperty(uint32_t property) {
  // The length counts four-byte units, so UINT32_MAX / 4 = 1073741823 of them asks for nearly 4
  // GiB, the whole value in one reply. That matters for the deletion too: the server deletes the
  // property only when the reply leaves no bytes behind.
  return Owned<xcb_get_property_reply_t>(
      xcb_get_property_reply(connection_,
                             xcb_get_property(connection_, /*delete=*/1, window_, property,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                             nullptr));
}

std::optional<Result<std::string>> SelectionReader::TakeAnswer(uint32_t property) {
  // As GLFW does: text that is not UTF8_STRING is asked for once more as STRING.
  auto next_target = [this]() -> std::optional<Result<std::string>> {
    // A read makes at most two requests: a refused UTF8_STRING moves target_ to STRING, and a
    // refused STRING ends here.
    if (target_ != utf8_string_) return Result<std::string>{{}, Error(kNoText)};
    target_ = XCB_ATOM_STRING;
    if (Error err = Convert(target_)) return Result<std::string>{{}, err};
    return std::nullopt;
  };
  if (property == XCB_NONE) return next_target();  // the owner refused the target

  Owned<xcb_get_property_reply_t> reply = TakeProperty(property);
  if (reply == nullptr) return Result<std::string>{{}, Error(kCannotRead)};
  // Tested before the type check below, which would otherwise treat a large text as a wrong type
  // and ask for STRING.
  if (reply->type == incr_) {
    // Deleting the property (done by the read) tells the owner to send the first piece.
    in_pieces_ = true;
    pieces_.clear();
    return std::nullopt;
  }
  // Format 8 means the value is a run of bytes; 16 or 32 would be wider units, which are not text.
  if (reply->type != target_ || reply->format != 8) return next_target();
  return Text(std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          static_cast<size_t>(xcb_get_property_value_length(reply.get()))));
}

std::optional<Result<std::string>> SelectionReader::TakePiece() {
  Owned<xcb_get_property_reply_t> reply = TakeProperty(property_);
  if (reply == nullptr) return Result<std::string>{{}, Error(kCannotRead)};
  const auto length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
  // A text of 600000 bytes might come as 262144, 262144 and 75712 bytes, each appended here; a
  // fourth, empty piece then ends it.
  if (length > 0) {
    pieces_.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    return std::nullopt;  // deleting it asked for the next piece
  }
  in_pieces_ = false;
  // Converted only when complete, so that Text looks for the NUL in the whole text and not in one
  // piece.
  return Text(std::move(pieces_));
}

Result<std::string> SelectionReader::Text(std::string bytes) const {
  // GLFW hands over a C string: the text ends at the first NUL.
  bytes.resize(std::char_traits<char>::length(bytes.c_str()));
  if (target_ == XCB_ATOM_STRING) return {Latin1ToUTF8(bytes), {}};
  return {std::move(bytes), {}};
}

}  // namespace flutter::x11

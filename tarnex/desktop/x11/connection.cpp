#include "tarnex/desktop/x11/connection.hpp"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "tarnex/desktop/x11/xcb.hpp"
#include "tarnex/internal/unicode/utf8.hpp"
#include "tarnex/log.hpp"

namespace flutter::x11 {
namespace {

constexpr char kBroken[] = "X11: the desktop connection broke";

// |utf8| as Latin-1. What does not fit (invalid bytes included) becomes |replacement|;
// without one, the result is nullopt then.
std::optional<std::string> ToLatin1(const std::string& utf8,
                                    std::optional<char> replacement = std::nullopt) {
  std::string out;
  out.reserve(utf8.size());
  for (const char32_t c : unicode::DecodeUTF8(utf8)) {
    if (c <= 0xFF) {
      out += static_cast<char>(c);
    } else if (replacement) {
      out += *replacement;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Whether the event with |sequence| came before our request with |ours| (16-bit wrap).
bool Before(uint16_t sequence, uint16_t ours) {
  return static_cast<int16_t>(static_cast<uint16_t>(sequence - ours)) < 0;
}

}  // namespace

Connection::Connection(xcb_connection_t* connection, std::string display_name)
    : connection_(connection), display_name_(std::move(display_name)) {}

Connection::~Connection() { xcb_disconnect(connection_); }

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& display_name) {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display_name.c_str(), &screen_number);
  // Made before the checks: its destructor disconnects, also a connection that failed.
  std::unique_ptr<Connection> desktop(new Connection(connection, display_name));
  if (xcb_connection_has_error(connection) != 0) {
    return {nullptr, Error("X11: cannot connect to display " + display_name)};
  }
  // The clipboard's owner. Requests for the selection and its loss come to it whatever
  // its event mask.
  Connection& d = *desktop;
  d.window_ = MakeHiddenWindow(connection, screen_number, 0);
  const AtomName names[] = {{"CLIPBOARD", &d.clipboard_},
                            {"UTF8_STRING", &d.utf8_string_},
                            {"TARGETS", &d.targets_},
                            {"MULTIPLE", &d.multiple_},
                            {"ATOM_PAIR", &d.atom_pair_},
                            {"TEXT", &d.text_atom_},
                            {"SAVE_TARGETS", &d.save_targets_},
                            {"CLIPBOARD_MANAGER", &d.clipboard_manager_},
                            {"_NET_WM_NAME", &d.net_wm_name_},
                            {"_NET_WM_ICON_NAME", &d.net_wm_icon_name_},
                            {"TARNEX_HAND_OVER", &d.hand_over_},
                            {"NULL", &d.null_}};
  if (!InternAtoms(connection, names)) {
    return {nullptr, Error("X11: cannot look up the desktop's atoms")};
  }
  // In bytes, less the largest request header (ChangeProperty with BIG-REQUESTS).
  d.max_bytes_ = static_cast<size_t>(xcb_get_maximum_request_length(connection)) * 4 - 28;

  // With XFIXES the server reports every change of owner; the owner is asked once, after
  // the reports are switched on, so that none is missed.
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
  if (xfixes != nullptr && xfixes->present != 0) {
    Owned<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 1, 0), nullptr));
    if (version) {
      xcb_xfixes_select_selection_input(
          connection, d.window_, d.clipboard_,
          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
      d.owner_event_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    }
  }
  if (Error err = d.AskOwner().err) return {nullptr, err};
  return {std::move(desktop), {}};
}

int Connection::Fd() const {
  return xcb_connection_has_error(connection_) != 0 ? -1 : xcb_get_file_descriptor(connection_);
}

bool Connection::Dispatch() {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    Handle(*event);
    std::free(event);
  }
  return xcb_connection_has_error(connection_) == 0;
}

Result<uint32_t> Connection::AskOwner() {
  Owned<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr));
  if (!reply) return {0, Error("X11: cannot ask who owns the clipboard")};
  NoteOwner(reply->owner);
  return {owner_, {}};
}

Result<uint32_t> Connection::Owner() {
  if (!Dispatch()) return {0, Error(kBroken)};
  if (owner_event_ == 0) return AskOwner();
  return {owner_, {}};
}

void Connection::NoteOwner(uint32_t owner) {
  owner_ = owner;
  if (owner_ != window_) text_.clear();
}

Error Connection::Own(std::string text) {
  // No Dispatch first: a report still on its way is ordered against this by its sequence.
  if (xcb_connection_has_error(connection_) != 0) return Error(kBroken);
  const xcb_void_cookie_t cookie =
      xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
  // Reports of earlier changes may still be on their way: they must not undo this one.
  own_sequence_ = static_cast<uint16_t>(cookie.sequence);
  own_pending_ = true;
  owner_ = window_;
  text_ = std::move(text);
  unwritten_ = true;
  return {};
}

Error Connection::SetTitle(uint32_t window, const std::string& title) {
  if (xcb_connection_has_error(connection_) != 0) return Error(kBroken);
  const std::string utf8 = unicode::ToValidUTF8(title);
  if (utf8.size() > max_bytes_) return Error("X11: the title is too long");
  auto set = [&](uint32_t property, uint32_t type, const std::string& value) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<uint32_t>(value.size()), value.data());
  };
  set(net_wm_name_, utf8_string_, utf8);
  set(net_wm_icon_name_, utf8_string_, utf8);
  // The ICCCM names are Latin-1 text; a window manager that reads only those still gets
  // the title as UTF-8 when it does not fit.
  const std::optional<std::string> latin1 = ToLatin1(utf8);
  const uint32_t type = latin1 ? uint32_t{XCB_ATOM_STRING} : utf8_string_;
  set(XCB_ATOM_WM_NAME, type, latin1.value_or(utf8));
  set(XCB_ATOM_WM_ICON_NAME, type, latin1.value_or(utf8));
  unwritten_ = true;
  return {};
}

void Connection::Handle(const xcb_generic_event_t& event) {
  const uint8_t type = event.response_type & 0x7f;
  // A change made before our last taking of the clipboard, reported late. Events come in
  // order: one from after it means every stale one has been seen.
  const bool stale = own_pending_ && Before(event.sequence, own_sequence_);
  if (!stale) own_pending_ = false;
  if (owner_event_ != 0 && type == owner_event_) {
    const auto& change = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (change.selection != clipboard_ || stale) return;
    NoteOwner(change.owner);
    return;
  }
  switch (type) {
    case XCB_SELECTION_CLEAR: {
      const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
      if (clear.selection != clipboard_ || stale) return;
      if (owner_ == window_) NoteOwner(0);  // the report of the new owner follows
      return;
    }
    case XCB_SELECTION_REQUEST:
      Answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
      return;
    default:
      return;
  }
}

bool Connection::Convert(uint32_t requestor, uint32_t target, uint32_t property) {
  auto put = [&](uint32_t type, uint8_t format, size_t count, const void* data) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, type, format,
                        static_cast<uint32_t>(count), data);
  };
  if (target == targets_) {
    const uint32_t offered[] = {targets_,     multiple_,  save_targets_,
                                utf8_string_, text_atom_, XCB_ATOM_STRING};
    put(XCB_ATOM_ATOM, 32, std::size(offered), offered);
    return true;
  }
  if (target == save_targets_) {  // asked by clipboard managers: answered empty, of type NULL
    put(null_, 32, 0, nullptr);
    return true;
  }
  std::string bytes;
  uint32_t type = utf8_string_;
  if (target == utf8_string_ || target == text_atom_) {
    bytes = text_;
  } else if (target == XCB_ATOM_STRING) {
    bytes = *ToLatin1(text_, '?');
    type = XCB_ATOM_STRING;
  } else {
    return false;
  }
  if (bytes.size() > max_bytes_) {
    // Pieces (INCR) are not offered: a text this large is refused, never cut short.
    plugin::LogLine("the clipboard's text (" + std::to_string(bytes.size()) +
                    " bytes) is too large to hand to another program");
    return false;
  }
  put(type, 8, bytes.size(), bytes.data());
  return true;
}

void Connection::Answer(const xcb_selection_request_event_t& request) {
  // Obsolete requestors name no property: the target is then the property.
  uint32_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
  bool done = false;
  if (OwnsClipboard() && request.owner == window_ && request.selection == clipboard_) {
    if (request.target == multiple_) {
      // The requestor lists (target, property) pairs in |property|; a pair we cannot
      // convert gets None as its property.
      Owned<xcb_get_property_reply_t> pairs(
          xcb_get_property_reply(connection_,
                                 xcb_get_property(connection_, 0, request.requestor, property,
                                                  atom_pair_, 0, max_bytes_ / 4),
                                 nullptr));
      if (pairs && request.property != XCB_ATOM_NONE && pairs->format == 32) {
        auto* atoms = static_cast<uint32_t*>(xcb_get_property_value(pairs.get()));
        const int count = xcb_get_property_value_length(pairs.get()) / 4;
        for (int i = 0; i + 1 < count; i += 2) {
          if (atoms[i + 1] == XCB_ATOM_NONE ||
              !Convert(request.requestor, atoms[i], atoms[i + 1])) {
            atoms[i + 1] = XCB_ATOM_NONE;
          }
        }
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            atom_pair_, 32, static_cast<uint32_t>(count), atoms);
        done = true;
      }
    } else {
      done = Convert(request.requestor, request.target, property);
    }
  }
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = done ? property : uint32_t{XCB_ATOM_NONE};
  xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  (void)Write();
}

void Connection::HandOver(std::chrono::milliseconds bound) {
  if (!Dispatch() || !OwnsClipboard()) return;
  Owned<xcb_get_selection_owner_reply_t> manager(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, clipboard_manager_), nullptr));
  if (!manager || manager->owner == XCB_NONE) return;
  // The manager asks for our text (as our own programs do, through the requests answered
  // here), then answers this conversion.
  xcb_convert_selection(connection_, window_, clipboard_manager_, save_targets_, hand_over_,
                        XCB_CURRENT_TIME);
  if (Write()) return;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const bool answered =
          (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
          reinterpret_cast<xcb_selection_notify_event_t*>(event)->selection == clipboard_manager_;
      if (!answered) Handle(*event);
      std::free(event);
      if (answered) return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || xcb_connection_has_error(connection_) != 0) return;
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()) + 1);
  }
}

Error Connection::Flush() {
  if (!unwritten_) return {};
  return Write();
}

Error Connection::Write() {
  unwritten_ = false;
  if (xcb_flush(connection_) <= 0) return Error(kBroken);
  return {};
}

}  // namespace flutter::x11

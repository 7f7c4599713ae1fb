/*
 * Makes an invisible window and looks up atoms on a connection the caller owns, leaving the caller
 * to check that connection for errors first.
 */
#include "tarnex/desktop/x11/xcb.hpp"

#include <string>
#include <vector>

namespace flutter::x11 {

uint32_t MakeHiddenWindow(xcb_connection_t* connection, int screen_number, uint32_t event_mask) {
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Stops at the last screen when the number is too high: with two screens, number 5 gives the
  // second.
  for (int i = 0; i < screen_number && screen.rem > 1; ++i) xcb_screen_next(&screen);
  const uint32_t window = xcb_generate_id(connection);
  // An input-only window has no depth or border, hence the zeros.
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    event_mask != 0 ? XCB_CW_EVENT_MASK : 0, &event_mask);
  return window;
}

bool InternAtoms(xcb_connection_t* connection, std::span<const AtomName> names) {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(names.size());
  // All requests go out before the first reply is awaited, which keeps this to one round trip;
  // cookies[i] belongs to names[i].
  for (const AtomName& n : names) {
    cookies.push_back(xcb_intern_atom(
        connection, 0, static_cast<uint16_t>(std::char_traits<char>::length(n.name)), n.name));
  }
  bool all = true;
  for (size_t i = 0; i < names.size(); ++i) {  // every reply taken, also after a failure
    Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
    if (reply == nullptr) {
      all = false;
    } else {
      *names[i].atom = reply->atom;
    }
  }
  return all;
}

}  // namespace flutter::x11

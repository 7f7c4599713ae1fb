#pragma once

// The runner's own X11 connection for the platform channel's work: owning the CLIPBOARD
// selection and answering other programs' requests for its text, knowing who owns it, and
// setting the window title.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "tarnex/error.hpp"

namespace flutter::x11 {

// A connection of its own, so that none of this takes Xlib's display lock (which the
// engine's render thread holds while it presents through GLX on GLFW's connection) and
// no call waits for the server: requests are written and the loop goes on. Owning the
// clipboard here (rather than through GLFW) lets the owner changes the server reports
// (XFIXES) be ordered against our own, by sequence number, so the owner is known without
// asking. The main loop watches Fd() and calls Dispatch when it is readable; every call
// below dispatches first too. Own and SetTitle write their requests at the next Flush,
// which the main loop calls once the replies of its pass are out: waking the X server
// before the reply would let it (and the window manager it wakes) run first on a busy
// machine. Main thread only.
class Connection {
 public:
  // Connects to the X server |display_name| names (as DISPLAY does).
  static Result<std::unique_ptr<Connection>> Open(const std::string& display_name);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& DisplayName() const { return display_name_; }
  // The descriptor to watch for events; -1 once the connection has broken.
  int Fd() const;

  // Handles the events that have come without waiting: changes of owner, other programs'
  // requests for our text, the loss of the clipboard. False once the connection has
  // broken (nothing more will come).
  bool Dispatch();

  // The window that owns the clipboard, 0 when nobody does. With XFIXES this is what the
  // server has reported (no round trip); without, the server is asked.
  Result<uint32_t> Owner();
  // Whether the clipboard is ours, and our text.
  bool OwnsClipboard() const { return owner_ == window_; }
  const std::string& Text() const { return text_; }
  // Takes the clipboard with |text|: at once for this process (Owner, Text), for other
  // programs once the request is written (Flush). The server takes our requests in
  // order, so any later request of ours finds the clipboard ours.
  Error Own(std::string text);

  // Sets |window|'s title (at the next Flush): _NET_WM_NAME and _NET_WM_ICON_NAME as
  // UTF-8; WM_NAME and WM_ICON_NAME as Latin-1 when the title fits, else as UTF-8.
  Error SetTitle(uint32_t window, const std::string& title);

  // Writes the requests Own and SetTitle have made since the last Flush; nothing when
  // there are none.
  Error Flush();

  // If the clipboard is ours and a clipboard manager runs, hands it our text so that it
  // stays on the clipboard after we are gone (the manager asks for it), waiting for the
  // manager at most |bound|.
  void HandOver(std::chrono::milliseconds bound);

 private:
  Connection(xcb_connection_t* connection, std::string display_name);
  Result<uint32_t> AskOwner();
  // Notes |owner| as the clipboard's owner; our text is dropped when it is not us.
  void NoteOwner(uint32_t owner);
  // One event: notes owner changes and the loss of the clipboard, answers requests.
  void Handle(const xcb_generic_event_t& event);
  void Answer(const xcb_selection_request_event_t& request);
  // Writes our text as |target| into |property| of |requestor|; false for a target we
  // do not offer (or a text too large for one request).
  bool Convert(uint32_t requestor, uint32_t target, uint32_t property);
  Error Write();

  xcb_connection_t* connection_;
  std::string display_name_;
  uint32_t window_ = 0;
  uint8_t owner_event_ = 0;  // XFIXES's SelectionNotify; 0 without the extension
  uint32_t owner_ = 0;       // as the reports say
  // The sequence number of our last request to take the clipboard, while the server's
  // report of it has not come: the reports of changes before it are stale.
  bool own_pending_ = false;
  uint16_t own_sequence_ = 0;
  bool unwritten_ = false;  // Own or SetTitle made requests that Flush has not written
  std::string text_;
  size_t max_bytes_ = 0;  // the most a property change may carry
  uint32_t clipboard_ = 0, utf8_string_ = 0, targets_ = 0, multiple_ = 0, atom_pair_ = 0,
           text_atom_ = 0, save_targets_ = 0, clipboard_manager_ = 0, net_wm_name_ = 0,
           net_wm_icon_name_ = 0, hand_over_ = 0, null_ = 0;
};

}  // namespace flutter::x11

/* An X client that takes the CLIPBOARD selection and answers requests for it late or
 * never, as a busy or hung program does.
 *
 *   lagging_clipboard_owner               never answers
 *   lagging_clipboard_owner MS TEXT       answers each request for UTF8_STRING with TEXT
 *                                         after MS milliseconds, refuses other targets
 *
 * Says "owner" on standard output once it owns the selection, then serves until killed. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xcb/xcb.h>

/* Waits for a round trip to the server. The 0 passed to the intern request (only_if_exists) has
   the server create a missing atom, so a reply always carries a usable one. */
static xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  if (reply == NULL) exit(1);
  const xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}

int main(int argc, char** argv) {
  /* Exactly two arguments select answering; any other count leaves the program silent. */
  const int answers = argc == 3;
  const long delay_ms = answers ? atol(argv[1]) : 0;
  const char* text = answers ? argv[2] : "";

  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(NULL, &screen_number);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "lagging_clipboard_owner: cannot connect\n");
    return 1;
  }
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
  /* Stopping while one screen remains keeps the iterator from stepping past the last one. */
  for (int i = 0; i < screen_number && screen.rem > 1; ++i) xcb_screen_next(&screen);

  const xcb_window_t window = xcb_generate_id(c);
  /* Never mapped: a selection needs a window as its owner, and this one serves only for that. */
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, NULL);
  const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
  const xcb_atom_t utf8_string = Atom(c, "UTF8_STRING");

  /* This request has no reply of its own, so asking for the owner afterwards both confirms it and
     ensures the server has handled it before "owner" is printed. */
  xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), NULL);
  if (owner == NULL || owner->owner != window) {
    fprintf(stderr, "lagging_clipboard_owner: could not take the clipboard\n");
    return 2;
  }
  free(owner);
  puts("owner");
  /* Output to a file is fully buffered, so a waiting test would not see the line without this. */
  fflush(stdout);

  xcb_generic_event_t* event;
  while ((event = xcb_wait_for_event(c)) != NULL) {
    /* The mask drops the top bit, which marks events sent by another client. When silent, requests
       are read and dropped. */
    if (answers && (event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
      const xcb_selection_request_event_t* request = (const xcb_selection_request_event_t*)event;
      /* Nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns. */
      const struct timespec lag = {delay_ms / 1000, (delay_ms % 1000) * 1000000};
      /* Sleeping blocks the loop, so queued requests are delayed one after another. */
      nanosleep(&lag, NULL);
      xcb_selection_notify_event_t notify;
      memset(&notify, 0, sizeof(notify));
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      /* None tells the requestor it was refused; it is replaced only once the text is stored. */
      notify.property = XCB_NONE;
      if (request->target == utf8_string && request->property != XCB_NONE) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                            utf8_string, 8, (uint32_t)strlen(text), text);
        notify.property = request->property;
      }
      xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, (const char*)&notify);
      /* Waiting for events does not send buffered requests, so the answer would stay here. */
      xcb_flush(c);
    }
    free(event);
  }
  xcb_disconnect(c);
  return 0;
}

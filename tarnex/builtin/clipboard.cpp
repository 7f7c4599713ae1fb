#include "tarnex/builtin/clipboard.hpp"

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#if defined(__linux__)
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#endif

namespace flutter {
namespace {

// How long the clipboard's owner may take to answer before the read is given up.
constexpr int kOwnerPatienceSeconds = 3;
constexpr auto kOwnerPatience = std::chrono::seconds(kOwnerPatienceSeconds);

#if defined(__linux__)
template <class T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  XcbReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name),
                            nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// GLFW waits for the owner's answer without a time-out, and an owner that died or hangs
// after the request reached it never answers (the soak found the main loop stuck there
// for good). This ends the wait the way an owner that cannot convert would: GLFW's helper
// window, the requestor, gets a SelectionNotify without a property, which ends the wait
// for a conversion, and an empty GLFW_SELECTION property, which ends the wait for the
// next piece of an incremental transfer. The helper is the one input-only top-level
// window on which this client selected property changes. XCB rather than Xlib: errors
// (a window gone meanwhile) come back as values, not through Xlib's fatal handler.
// Returns whether it found the helper.
bool AbandonSelectionRequest() {
  Display* display = glfwGetX11Display();
  if (display == nullptr) return false;
  xcb_connection_t* c = XGetXCBConnection(display);
  const xcb_window_t root = DefaultRootWindow(display);
  XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                        &std::free);
  if (!tree) return false;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_window_attributes(c, children[i]));
  const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
  const xcb_atom_t property = Atom(c, "GLFW_SELECTION");
  bool found = false;
  for (int i = 0; i < count; ++i) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, cookies[static_cast<size_t>(i)], &error), &std::free);
    std::free(error);
    if (!attributes || attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY ||
        (attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) == 0) {
      continue;
    }
    found = true;
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = XCB_CURRENT_TIME;
    notify.requestor = children[i];
    notify.selection = clipboard;
    notify.target = XCB_ATOM_NONE;
    notify.property = XCB_ATOM_NONE;
    std::free(
        xcb_request_check(c, xcb_send_event_checked(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                                                    reinterpret_cast<const char*>(&notify))));
    std::free(xcb_request_check(
        c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, children[i], property,
                                       XCB_ATOM_STRING, 8, 0, nullptr)));
  }
  return found;
}
#else
bool AbandonSelectionRequest() { return false; }
#endif

}  // namespace

Result<std::string> ReadClipboard(GLFWwindow* window) {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> abandoned{false};
  std::thread waker([&] {
    std::unique_lock lock(mu);
    auto deadline = std::chrono::steady_clock::now() + kOwnerPatience;
    while (!cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
      glfwPostEmptyEvent();
      if (std::chrono::steady_clock::now() >= deadline) {
        // Again after each patience: GLFW asks once more for another target.
        if (AbandonSelectionRequest()) abandoned = true;
        deadline += kOwnerPatience;
      }
    }
  });

  // GLFW keeps the last error until it is read: drop a stale one so it is not taken
  // for this read's.
  glfwGetError(nullptr);
  const char* text = glfwGetClipboardString(window);
  // Copied before anything else touches the clipboard: GLFW's buffer is reused.
  Result<std::string> result;
  if (text != nullptr) {
    result.value = text;
  } else {
    const char* description = nullptr;
    glfwGetError(&description);
    result.err = Error(description != nullptr ? description : "the clipboard holds no text");
  }

  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_one();
  waker.join();
  if (abandoned) {
    return {{},
            Error("the clipboard's owner did not answer within " +
                  std::to_string(kOwnerPatienceSeconds) + " s")};
  }
  return result;
}

}  // namespace flutter

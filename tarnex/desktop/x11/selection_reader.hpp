#pragma once

// Reading the X11 CLIPBOARD selection as text without the toolkit's wait.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tarnex/desktop/x11/xcb.hpp"
#include "tarnex/error.hpp"

namespace flutter::x11 {

// The error text of a clipboard that holds no text: nobody owns it, or the owner offers
// neither UTF8_STRING nor STRING. The same words as GLFW's, so a reply does not depend on
// which of the two read the clipboard.
inline constexpr char kNoText[] = "X11: Failed to convert selection to string";

// Asks the owner of the CLIPBOARD selection for its text through an X connection and a
// window of its own: nothing else reads that connection, so no other thread (a render
// thread presenting through GLX on the toolkit's connection) can take the owner's answer
// away, and the wait can be bounded. Text is asked for as UTF8_STRING, then as STRING
// (Latin-1, returned as UTF-8); a large text comes in pieces (INCR), all within the wait.
// Not thread-safe: one thread at a time, which may change between calls.
class SelectionReader {
 public:
  // Connects to the X server |display_name| names (as DISPLAY does).
  static Result<std::unique_ptr<SelectionReader>> Open(const std::string& display_name);

  ~SelectionReader();
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  const std::string& DisplayName() const { return display_name_; }

  // Asks the owner for the clipboard's text. Await then takes the answer.
  Error Request();

  // Waits for the owner's answer to the last Request until |deadline|, or until
  // |cancel_fd| (when not -1) becomes readable. Returns the text or the error the answer
  // makes; nullopt when the deadline or the cancellation came first. After that the
  // owner may still answer later: make a new reader rather than asking again.
  std::optional<Result<std::string>> Await(std::chrono::steady_clock::time_point deadline,
                                           int cancel_fd = -1);

 private:
  SelectionReader(xcb_connection_t* connection, std::string display_name);
  Error Convert(uint32_t target);
  // What |event| means during a read: the outcome of the owner's answer or of one more
  // piece, or nullopt when more is to come.
  std::optional<Result<std::string>> Handle(const xcb_generic_event_t& event);
  // Reads |property| of the window and deletes it (which asks for a text's next piece).
  Owned<xcb_get_property_reply_t> TakeProperty(uint32_t property);
  // The outcome of one answer: the text, an error, or nullopt when more is to come (the
  // owner refused UTF8_STRING and STRING was asked for, or the text comes in pieces).
  std::optional<Result<std::string>> TakeAnswer(uint32_t property);
  // The outcome of one more piece of a text that comes in pieces, or nullopt before the
  // last (empty) one.
  std::optional<Result<std::string>> TakePiece();
  // The text as it is handed out.
  Result<std::string> Text(std::string bytes) const;

  xcb_connection_t* connection_;
  std::string display_name_;
  uint32_t window_ = 0;
  uint32_t clipboard_ = 0, utf8_string_ = 0, incr_ = 0, property_ = 0;
  bool awaiting_ = false;   // a read is in progress
  uint32_t target_ = 0;     // what the request in progress asks for
  bool in_pieces_ = false;  // the answer comes in pieces (INCR), gathered in |pieces_|
  std::string pieces_;
};

}  // namespace flutter::x11

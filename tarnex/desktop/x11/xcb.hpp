#pragma once

// Small helpers for the runner's own xcb connections.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace flutter::x11 {

// What xcb hands out is freed with free().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// Makes a window of |connection| on the root of screen |screen_number| that is never
// shown and never takes input; it gets the events |event_mask| selects (0 for none).
uint32_t MakeHiddenWindow(xcb_connection_t* connection, int screen_number, uint32_t event_mask);

// A name and where its atom goes.
struct AtomName {
  const char* name;
  uint32_t* atom;
};
// Looks up every name's atom, all in one round trip; false if the server did not answer.
bool InternAtoms(xcb_connection_t* connection, std::span<const AtomName> names);

}  // namespace flutter::x11

#pragma once

// The stand-in's live demo: with "demo_view" in the scenario it acts as a small
// application with one text field. It watches what the host sends (the editing state of
// the text field, pointer events, raw key events) and the renderer draws it each time
// it changes: the text with its selection and caret, the pointer's position and button,
// the last key, the cursor kind the Dart side asked for, in a bitmap font of glScissor + glClear
// rectangles.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "standin/internal.hpp"
#include "standin/standin.hpp"

namespace standin::internal {

// A filled rectangle in pixels, from the top left of the surface.
struct ViewRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  Color color{};
};

// The picture of |view| on a |width| x |height| surface, in drawing order (later ones on
// top), over the background the renderer clears to. Pure; any thread.
std::vector<ViewRect> LayoutView(const DrawnView& view, int32_t width, int32_t height);

// What the demo shows, fed with the host's calls. Shown only while a renderer is
// attached; otherwise it ignores every call.
class DemoView {
 public:
  // Takes in one call the engine accepted. Called with the engine's state lock held:
  // it takes only its own lock and the attached renderer's.
  void Observe(const HostCall::Call& call);
  // Takes in the text field as the Dart side edited it itself (today's framework takes
  // the editing keys, so the host sends no state for them). Same lock rules as Observe.
  void ObserveField(const std::string& text, int64_t base, int64_t extent);
  // Takes in a message the Dart side delivers: the cursor kind of an activateSystemCursor
  // call on "flutter/mousecursor". Same lock rules as Observe.
  void ObserveDelivered(const std::string& channel, const std::vector<uint8_t>& bytes);

  // |redraw| runs (under this object's lock) whenever what is shown changes, until Detach.
  // Start and Stop of the renderer; what was shown before is forgotten.
  void Attach(std::function<void()> redraw);
  void Detach();

  DrawnView Snapshot() const;

 private:
  mutable std::mutex mutex_;
  DrawnView shown_;
  std::function<void()> redraw_;
};

// The process's one demo view.
DemoView& TheDemoView();

}  // namespace standin::internal

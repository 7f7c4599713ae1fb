#include "tarnex/builtin/mouse_cursor_plugin.hpp"

#include <GLFW/glfw3.h>

#include <iterator>
#include <string>

#include "tarnex/log.hpp"
#include "tarnex/plugin/standard_method_codec.hpp"

namespace flutter {
namespace {

struct KindShape {
  std::string_view kind;
  CursorShape shape;
};

// The framework's kinds that GLFW has something near to; every other kind (the waits,
// help, copy, alias, no-drop, zoom, the diagonal resizes...) is the arrow.
constexpr KindShape kKindShapes[] = {
    {"none", CursorShape::Hidden},
    {"text", CursorShape::IBeam},
    {"verticalText", CursorShape::IBeam},
    {"click", CursorShape::Hand},
    {"grab", CursorShape::Hand},
    {"grabbing", CursorShape::Hand},
    {"precise", CursorShape::Crosshair},
    {"cell", CursorShape::Crosshair},
    // Four arrows: the cross is closer than the plain arrow.
    {"move", CursorShape::Crosshair},
    {"allScroll", CursorShape::Crosshair},
    {"resizeLeftRight", CursorShape::HResize},
    {"resizeLeft", CursorShape::HResize},
    {"resizeRight", CursorShape::HResize},
    {"resizeColumn", CursorShape::HResize},
    {"resizeUpDown", CursorShape::VResize},
    {"resizeUp", CursorShape::VResize},
    {"resizeDown", CursorShape::VResize},
    {"resizeRow", CursorShape::VResize},
};

// GLFW's standard cursor of each shape but Hidden, in the enum's order.
constexpr int kGlfwShapes[] = {GLFW_ARROW_CURSOR, GLFW_IBEAM_CURSOR,   GLFW_CROSSHAIR_CURSOR,
                               GLFW_HAND_CURSOR,  GLFW_HRESIZE_CURSOR, GLFW_VRESIZE_CURSOR};
static_assert(std::size(kGlfwShapes) == static_cast<size_t>(CursorShape::Hidden));

std::string GlfwErrorText() {
  const char* description = nullptr;
  const int code = glfwGetError(&description);
  return "glfw error " + std::to_string(code) + ": " + (description ? description : "none");
}

}  // namespace

CursorShape CursorShapeOfKind(std::string_view kind) {
  for (const KindShape& entry : kKindShapes) {
    if (entry.kind == kind) return entry.shape;
  }
  return CursorShape::Arrow;
}

Error MouseCursorPlugin::InitPlugin(plugin::BinaryMessenger& messenger) {
  messenger_ = &messenger;
  return {};
}

Error MouseCursorPlugin::InitPluginGLFW(GLFWwindow* window) {
  // A new window (the process's plugins serve each run of the application): its cursor
  // is GLFW's default, shown.
  window_ = window;
  destroyed_ = false;
  hidden_ = false;
  channel_ = plugin::NewMethodChannel(*messenger_, "flutter/mousecursor",
                                      std::make_shared<plugin::StandardMethodCodec>());
  channel_->HandleFuncSync("activateSystemCursor", [this](const Value& arguments) {
    return HandleActivateSystemCursor(arguments);
  });
  return {};
}

Result<Value> MouseCursorPlugin::HandleActivateSystemCursor(const Value& arguments) {
  const Map* map = arguments.Get<Map>();
  if (map == nullptr) return {{}, Error("activateSystemCursor: the arguments are not a map")};
  const auto kind_entry = map->find("kind");
  const std::string* kind =
      kind_entry == map->end() ? nullptr : kind_entry->second.Get<std::string>();
  if (kind == nullptr) {
    return {{}, Error("activateSystemCursor: no string \"kind\" in the arguments")};
  }
  // After the teardown the window may be gone.
  if (destroyed_) return {{}, Error("activateSystemCursor: the window is closing")};

  const CursorShape shape = CursorShapeOfKind(*kind);
  if (shape == CursorShape::Hidden) {
    glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    hidden_ = true;
    return {};
  }
  if (hidden_) {
    glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    hidden_ = false;
  }
  glfwSetCursor(window_, CursorOf(shape));
  return {};
}

GLFWcursor* MouseCursorPlugin::CursorOf(CursorShape shape) {
  GLFWcursor*& cursor = cursors_[static_cast<size_t>(shape)];
  if (cursor == nullptr) {
    cursor = glfwCreateStandardCursor(kGlfwShapes[static_cast<size_t>(shape)]);
    if (cursor == nullptr) {
      plugin::LogLine("failed to create a standard cursor, showing the default one: " +
                      GlfwErrorText());
    }
  }
  return cursor;
}

void MouseCursorPlugin::DestroyCursors() {
  for (GLFWcursor*& cursor : cursors_) {
    if (cursor != nullptr) glfwDestroyCursor(cursor);
    cursor = nullptr;
  }
  destroyed_ = true;
}

}  // namespace flutter

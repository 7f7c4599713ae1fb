#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "tarnex/plugin/method_channel.hpp"
#include "tarnex/plugin/plugin.hpp"

struct GLFWcursor;
struct GLFWwindow;

namespace flutter {

// The window cursors GLFW offers, and none at all.
enum class CursorShape { Arrow, IBeam, Crosshair, Hand, HResize, VResize, Hidden };

// The shape shown for one of the framework's cursor kinds ("text", "click", ...): the
// nearest of GLFW's, the arrow for a kind it has nothing near to (and for kinds this
// runner does not know), Hidden for "none". Pure; any thread.
CursorShape CursorShapeOfKind(std::string_view kind);

// Answers "flutter/mousecursor" (standard method codec): "activateSystemCursor" with the
// arguments {"device": int, "kind": string} shows the kind's shape on the window
// (CursorShapeOfKind) and answers an empty success; arguments that are not a map or have
// no string "kind" get an error envelope. Its handler runs on the main thread, where the
// engine delivers. Each GLFW cursor is made the first time it is shown and kept until
// DestroyCursors.
class MouseCursorPlugin final : public PluginGLFW {
 public:
  MouseCursorPlugin() = default;
  // Cursors still held are left to glfwTerminate.
  ~MouseCursorPlugin() override = default;
  MouseCursorPlugin(const MouseCursorPlugin&) = delete;
  MouseCursorPlugin& operator=(const MouseCursorPlugin&) = delete;

  // Stores |messenger|; never fails. Main thread, during start-up.
  Error InitPlugin(plugin::BinaryMessenger& messenger) override;
  // Stores |window|, creates the channel and registers the handler; never fails. Main
  // thread, after InitPlugin, before the engine starts; again for each later window.
  Error InitPluginGLFW(GLFWwindow* window) override;

  // Frees the cursors made so far (glfwDestroyCursor); called by the application's
  // teardown after the engine's shutdown and before the window goes. A later call is
  // answered with an error and touches no window. Main thread.
  void DestroyCursors();

 private:
  Result<Value> HandleActivateSystemCursor(const Value& arguments);
  // The GLFW cursor of |shape| (not Hidden), made on first use; null when GLFW cannot
  // make it, which leaves the window's default.
  GLFWcursor* CursorOf(CursorShape shape);

  plugin::BinaryMessenger* messenger_ = nullptr;
  GLFWwindow* window_ = nullptr;
  bool destroyed_ = false;
  bool hidden_ = false;
  std::array<GLFWcursor*, static_cast<size_t>(CursorShape::Hidden)> cursors_{};
  std::unique_ptr<plugin::MethodChannel> channel_;
};

}  // namespace flutter

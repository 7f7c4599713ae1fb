#pragma once

#include "tarnex/embedder/embedder.hpp"

namespace tarnex::testing {

// Gives |engine| the GL callbacks of a host without a window: the stand-in engine then
// skips its drawing (no GL functions resolve) but still runs its frame protocol.
// Header-only, so that benchmarks can use it without the test support library.
inline void SetWindowlessGLCallbacks(flutter::embedder::FlutterEngine& engine) {
  engine.GLMakeCurrent = [] { return true; };
  engine.GLClearCurrent = [] { return true; };
  engine.GLPresent = [] { return true; };
  engine.GLFboCallback = [] { return 0; };
  engine.GLMakeResourceCurrent = [] { return false; };
  engine.GLProcResolver = [](const char*) -> void* { return nullptr; };
}

}  // namespace tarnex::testing

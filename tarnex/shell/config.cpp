#include "tarnex/shell/config.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace flutter {

namespace {

// Far beyond any screen, yet small enough that Windows can add the frame to it.
constexpr int64_t kUnbounded = 1 << 20;

}  // namespace

const Config default_application_config = [] {
  Config c;
  c.window_initial_dimensions = {800, 600};
  c.keyboard_layout = {88, 67, 86, 65};  // X, C, V, A
  return c;
}();

std::optional<std::array<int, 4>> GlfwSizeLimits(const WindowDimensionLimits& limits) {
  auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, kUnbounded)); };
  if (limits.min_width == 0 && limits.min_height == 0 && limits.max_width == 0 &&
      limits.max_height == 0) {
    return std::nullopt;
  }
  std::array<int, 4> out = {clamp(limits.min_width), clamp(limits.min_height), GLFW_DONT_CARE,
                            GLFW_DONT_CARE};
  if (limits.max_width != 0 || limits.max_height != 0) {
    out[2] = clamp(limits.max_width == 0 ? kUnbounded : limits.max_width);
    out[3] = clamp(limits.max_height == 0 ? kUnbounded : limits.max_height);
  }
  return out;
}

}  // namespace flutter

#include "tarnex/shell/config.hpp"

namespace flutter {

const Config default_application_config = [] {
  Config c;
  c.window_initial_dimensions = {800, 600};
  c.keyboard_layout = {88, 67, 86, 65};  // X, C, V, A
  return c;
}();

}  // namespace flutter

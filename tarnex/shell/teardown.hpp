#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace flutter {

// Undo steps registered as start-up proceeds; they run in reverse order of registration
// when the object goes, so every way out of a start-up undoes exactly what was done.
class Teardown {
 public:
  Teardown() = default;
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;
  ~Teardown() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
  }

  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> steps_;
};

}  // namespace flutter

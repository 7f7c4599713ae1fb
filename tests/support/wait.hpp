#pragma once

#include <chrono>
#include <functional>

namespace tarnex::testing {

// Polls |condition| until it holds or |timeout| passes; returns whether it held.
// Tests wait on conditions this way, never on fixed sleeps.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace tarnex::testing

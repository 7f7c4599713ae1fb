#pragma once

// How the fuzz targets report a broken property.

#include <string>
#include <string_view>

namespace tarnex::fuzz {

// Prints |what| (and |detail|, shown with escapes) on standard error and aborts, so that
// libFuzzer keeps the input. For broken properties, not for refused inputs.
[[noreturn]] void Fail(const std::string& what, std::string_view detail = {});
inline void Require(bool ok, const std::string& what, std::string_view detail = {}) {
  if (!ok) Fail(what, detail);
}

// |s| with bytes outside printable ASCII escaped, for failure messages.
std::string Printable(std::string_view s);

}  // namespace tarnex::fuzz

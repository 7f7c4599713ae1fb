#pragma once

#include <string>
#include <typeinfo>

namespace flutter::internal {

// The readable C++ name of |type| ("flutter::TextInputPlugin"), demangled where the
// compiler's ABI allows; the raw name otherwise. Any thread.
std::string TypeName(const std::type_info& type);

}  // namespace flutter::internal

/*
 * Turns a compiler's type name into readable text through the ABI's demangler.
 */
#include "tarnex/internal/typename/type_name.hpp"

#include <cstdlib>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace flutter::internal {

std::string TypeName(const std::type_info& type) {
  const char* name = type.name();
#if defined(__GNUG__)
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && demangled != nullptr) {
    std::string result(demangled);
    // The demangler allocates this buffer with malloc, so it is copied first and then freed here.
    std::free(demangled);
    return result;
  }
#endif
  return name;
}

}  // namespace flutter::internal

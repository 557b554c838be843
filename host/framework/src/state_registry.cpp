/*
 * Gives a readable C++ type name through the ABI demangler, falling back to the raw type_info name
 * when demangling fails; the demangled buffer is released with free.
 */
#include "quill/framework/state_registry.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace quill::fw {

std::string demangled_type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                    &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace quill::fw

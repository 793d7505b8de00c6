#include "host/libraries.h"

#include <dlfcn.h>

namespace host {
namespace {

// The loader's text of the failure just met; dlerror hands it over once.
std::string loader_error() {
  const char* text = ::dlerror();
  return text == nullptr ? std::string("unknown failure") : std::string(text);
}

}  // namespace

loaded_library load_library(const char* name) {
  (void)::dlerror();
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {nullptr, loader_error()};
  return {handle, {}};
}

library_symbol find_symbol(void* library, const char* name) {
  (void)::dlerror();
  void* address = ::dlsym(library, name);
  if (address == nullptr) return {nullptr, loader_error()};
  return {address, {}};
}

}  // namespace host

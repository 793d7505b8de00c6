// Shared libraries loaded while the program runs, by the dynamic loader
// (dlopen), rather than at its start, and the functions they export.
// Nothing loaded is unloaded: a library stays until the process ends.
#pragma once

#include <string>

namespace host {

// A library loaded, or the loader's reason why not.
struct loaded_library {
  void* handle = nullptr;  // null when it is not loaded
  std::string error;       // when not loaded: the loader's text, naming the library
};

// Loads the library of that name (a SONAME, searched for as the loader
// searches the libraries a program needs), every reference it makes bound
// now, its symbols kept from those of later libraries. Loading one already
// loaded gives it again.
loaded_library load_library(const char* name);

// A function, or other symbol, of a loaded library.
struct library_symbol {
  void* address = nullptr;  // null when the library exports none of that name
  std::string error;        // when null: the loader's text, naming library and symbol
};

// The symbol of that name exported by library (a handle load_library gave).
library_symbol find_symbol(void* library, const char* name);

}  // namespace host

// The window and sound module of this build, loaded from the build tree as
// the programs there load it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/window/sdl_module.h"

namespace hosttest {

inline const host::SdlModule& BuiltModule() {
  static const host::SdlModule* module = [] {
    std::string error;
    const host::SdlModule* m =
        host::SdlModule::Open(std::string(FENWAX_BINARY_DIR) + "/apps/fenwax-sdl.so", error);
    if (!m) {
      // Built before the tests: without it the build is broken.
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    return m;
  }();
  return *module;
}

}  // namespace hosttest

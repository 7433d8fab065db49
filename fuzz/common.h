// What the fuzz targets share: a check that stops the run where a property
// fails, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>

namespace fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  __builtin_trap();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

}  // namespace fuzz

// Calls made from a source file inside an ansi/ folder: the error report names
// the module ANSI for them, as for the interpreter's own statements.
#pragma once

#include "console/console.h"

namespace console_test {

// clang-format off
inline constexpr int kLocateFromAnsiLine = __LINE__ + 1;  // the line of the call below
inline void LocateFromAnsi(console::Console& c, int row, int col) { c.Locate(row, col); }
// clang-format on

}  // namespace console_test

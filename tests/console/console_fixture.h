// Helpers of the console tests: a headless machine running a small program
// under console::Run, and ways to fill and read the screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/console.h"
#include "tests/support/harness.h"

namespace console_test {

using console::Console;
using console::ErrorNumber;
using console::RuntimeError;

// Runs `program` through console::Run on the harness machine.
inline int RunOn(harness::Harness& h, const std::function<void(Console&)>& program) {
  return console::Run(h.machine(), program);
}

inline harness::Options Mono() {
  harness::Options o;
  o.config.adapter = platform::Adapter::mono;
  return o;
}

// The number of the RuntimeError `f` throws, or 0 when it throws none.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return int(e.number);
  }
  return 0;
}

// Waits for `n` changes of the BIOS tick count (INT 1Ah polls, as a delay loop does).
inline void WaitTicks(platform::Machine& m, int n) {
  uint32_t last = m.bios().read_ticks().ticks;
  while (n > 0) {
    uint32_t now = m.bios().read_ticks().ticks;
    if (now != last) {
      --n;
      last = now;
    }
  }
}

// Fills every cell of the active page with `ch` in attribute `attr` (before the run).
inline void FillScreen(platform::Machine& m, uint8_t ch, uint8_t attr) {
  uint32_t base = m.active_page_addr();
  for (int i = 0; i < 25 * m.columns(); ++i) {
    m.poke8(base + 2 * uint32_t(i), ch);
    m.poke8(base + 2 * uint32_t(i) + 1, attr);
  }
}

// Writes `text` into row `row` from column `col` (1-based) keeping the attributes.
inline void PutText(platform::Machine& m, int row, int col, const std::string& text) {
  uint32_t base = m.active_page_addr();
  for (size_t i = 0; i < text.size(); ++i)
    m.poke8(base + 2 * uint32_t((row - 1) * m.columns() + col - 1 + int(i)), uint8_t(text[i]));
}

}  // namespace console_test

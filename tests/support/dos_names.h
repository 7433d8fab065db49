// Names in the PC's memory, as a program hands them to DOS and DOS hands
// them back: zero-terminated bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace harness {

// Puts a zero-terminated name into PC memory; returns its address.
inline uint32_t Name(platform::Machine& m, const std::string& s) {
  uint32_t a = m.alloc(uint32_t(s.size() + 1));
  for (size_t i = 0; i < s.size(); ++i) m.poke8(a + uint32_t(i), uint8_t(s[i]));
  m.poke8(a + uint32_t(s.size()), 0);
  return a;
}

// The zero-terminated name at `a`.
inline std::string NameAt(const platform::Machine& m, uint32_t a) {
  std::string s;
  while (m.peek8(a)) s.push_back(char(m.peek8(a++)));
  return s;
}

}  // namespace harness

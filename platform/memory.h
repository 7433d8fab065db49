// The PC's 1 MiB of memory, real-mode linear addresses: the one store the
// Machine, its BIOS and its DOS all read and write. Accesses here are the
// stand-in's own; the program's go through the Machine, which counts them as work.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

#include "platform/bda.h"

namespace platform {

// Gives the PC's memory back to the host (it is mapped zeroed from the host, page by page).
struct PcMemoryRelease {
  void operator()(uint8_t* mem) const;
};

class Memory {
 public:
  Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  uint8_t* data() { return mem_.get(); }
  const uint8_t* data() const { return mem_.get(); }

  uint8_t r8(uint32_t a) const { return mem_[a & (kMemorySize - 1)]; }
  uint16_t r16(uint32_t a) const { return uint16_t(r8(a) | (r8(a + 1) << 8)); }
  uint32_t r32(uint32_t a) const { return r16(a) | (uint32_t(r16(a + 2)) << 16); }
  void w8(uint32_t a, uint8_t v) { mem_[a & (kMemorySize - 1)] = v; }
  void w16(uint32_t a, uint16_t v) {
    w8(a, uint8_t(v));
    w8(a + 1, uint8_t(v >> 8));
  }
  void w32(uint32_t a, uint32_t v) {
    w16(a, uint16_t(v));
    w16(a + 2, uint16_t(v >> 16));
  }

  // A little-endian word stored at an even address of PC memory (from data()) by
  // one 16-bit store: unlike byte stores it cannot alias the program's other state,
  // which then stays in registers across it.
  static void store16(uint8_t* at, uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      *reinterpret_cast<uint16_t*>(static_cast<void*>(at)) = v;
    } else {
      at[0] = uint8_t(v);
      at[1] = uint8_t(v >> 8);
    }
  }
  // The BIOS cursor word of `page` in the data area (column low, row high).
  uint8_t* cursor_word(uint8_t page) { return mem_.get() + bda::addr(bda::cursor_of(page)); }

 private:
  std::unique_ptr<uint8_t[], PcMemoryRelease> mem_;
};

}  // namespace platform

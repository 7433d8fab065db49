#include "platform/memory.h"

#include <sys/mman.h>

#include <new>

namespace platform {

namespace {

// The 1 MiB comes zeroed from the host's page mapping: only the pages the program
// touches are ever cleared, not the whole megabyte at every power-on.
uint8_t* MapPcMemory() {
  void* mem =
      mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(mem);
}

}  // namespace

void PcMemoryRelease::operator()(uint8_t* mem) const {
  munmap(mem, kMemorySize);
}

Memory::Memory() : mem_(MapPcMemory()) {}

}  // namespace platform

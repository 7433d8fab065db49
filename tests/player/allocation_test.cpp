// The play loop (keyboard poll, byte read, interpreter, print) allocates
// nothing per byte: a file ten times longer costs no more allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "tests/player/fenwax_fixture.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace fenwax_test {
namespace {

TEST_F(Fenwax, PlayingAllocatesNothingPerByte) {
  const std::string line = "\x1b[1;31mRED \x1b[0;44;33m\xdb\xb2\xb1\xb0 \x1b[K\x1b[0m\r\n";
  auto allocations_for = [&](int lines) {
    std::string art;
    for (int i = 0; i < lines; ++i) art += line;
    Write("A.ANS", art);
    const long before = g_allocations.load();
    Play("A.ANS");
    EXPECT_EQ(copies().size(), 1u);
    return g_allocations.load() - before;
  };
  const long small = allocations_for(100);
  const long large = allocations_for(1000);  // 30 kB more of text and sequences
  EXPECT_LE(large - small, 8) << small << " allocations for 100 lines, " << large << " for 1000";
}

}  // namespace
}  // namespace fenwax_test

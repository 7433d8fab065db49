/*
 * Expands packed screen data: one pass turns coded bytes into characters, the other turns count
 * and attribute pairs into cell attributes. Both fill at most kCells cells, and the text pass
 * returns how many bytes it read.
 */
#include "screenshow/pages.h"

#include <cstddef>

namespace screenshow {

uint16_t DecodeText(ScreenPage page, TextBuffer& text) {
  const uint8_t* p = page;
  int len = 0;
  // Writes up to `count` copies of `v`; false when the buffer is full before all fit.
  auto put = [&](uint8_t v, int count) {
    int room = kCells - len;
    int n = count < room ? count : room;
    for (int i = 0; i < n; ++i) text[std::size_t(len + i)] = v;
    len += n;
    return n == count;
  };
  for (;;) {
    uint8_t b = *p++;
    if (b >= 0x01 && b <= 0x7F) {
      if (!put(0x20, b)) break;
      continue;
    }
    if (b >= 0x80) {
      if (!put(b, 1)) break;
      continue;
    }
    uint8_t b2 = *p++;
    if (b2 == 0x00) break;  // end mark
    if (b2 <= 0x7F) {
      if (!put(b2, 1)) break;
      continue;
    }
    // A run: 00 84 41 gives five copies of 41h. Past kRunLimit it is cut, but its bytes are still
    // consumed.
    int count = (b2 & 0x7F) + 1;
    uint8_t v = *p++;
    if (len >= kRunLimit)
      count = 0;
    else if (len + count > kRunLimit)
      count = kRunLimit - len;
    put(v, count);
  }
  // A full page puts this terminator at index kCells.
  text[std::size_t(len)] = 0x00;
  return uint16_t(p - page);
}

void DecodeAttributes(const uint8_t* section, AttributeBuffer& attrs) {
  const uint8_t* p = section;
  int total = 0;
  while (total < kCells) {
    int count = p[0];
    uint8_t attr = p[1];
    p += 2;
    // A zero attribute ends the section early, leaving the remaining cells untouched.
    if (attr == 0x00) return;
    for (int i = 0; i < count && total + i < kCells; ++i) attrs[std::size_t(total + i)] = attr;
    total += count;
  }
}

}  // namespace screenshow

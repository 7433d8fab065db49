/*
 * Converts between UTF-8 bytes and code points purely by bit layout: the lead byte fixes the
 * length and each later byte adds six bits. Overlong forms and surrogates decode like others, so a
 * caller that must refuse them checks the result itself.
 */
#include "host/text/utf8.h"

#include <cstdint>

namespace host {

int DecodeUtf8(const char* p, size_t n, char32_t& cp) {
  if (n == 0) return 0;
  auto b = uint8_t(p[0]);
  int len = b < 0x80 ? 1 : b < 0xC0 ? -1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : -1;
  if (len < 0) return -1;
  if (size_t(len) > n) return 0;
  // The mask keeps the lead byte's payload: in E2 82 AC, 7Fh >> 3 leaves 2, and two six-bit steps
  // make 20ACh.
  char32_t v = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = uint8_t(p[k]);
    if ((c & 0xC0) != 0x80) return -1;
    v = (v << 6) | (c & 0x3F);
  }
  cp = v;
  return len;
}

size_t EncodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

void AppendUtf8(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, EncodeUtf8(cp, buf));
}

}  // namespace host

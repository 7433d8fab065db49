#include "host/text/shown_text.h"

#include <cstdio>

#include "host/text/cp437.h"
#include "host/text/utf8.h"

namespace host {

namespace {

bool IsControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

// Calls `text(p, n)` for each run of bytes that is a printable code point and
// `other(byte)` for each byte that is a control or no UTF-8.
template <typename Text, typename Other>
void Walk(std::string_view bytes, Text text, Other other) {
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp = 0;
    int n = DecodeUtf8(bytes.data() + i, bytes.size() - i, cp);
    // Only the shortest form of a code point is UTF-8 (and no surrogate is).
    char shortest[4];
    if (n > 0 &&
        (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) || EncodeUtf8(cp, shortest) != size_t(n)))
      n = -1;
    if (n <= 0 || IsControl(cp)) {
      // A C1 control's bytes are shown one by one, as is a byte of no code point.
      const size_t count = n > 0 ? size_t(n) : 1;
      for (size_t k = 0; k < count; ++k) other(uint8_t(bytes[i + k]), n > 0);
      i += count;
      continue;
    }
    text(bytes.data() + i, size_t(n));
    i += size_t(n);
  }
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  Walk(
      bytes, [&](const char* p, size_t n) { out.append(p, n); },
      [&](uint8_t b, bool) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      });
  return out;
}

std::string ReadableName(std::string_view bytes, char control) {
  std::string out;
  out.reserve(bytes.size());
  Walk(
      bytes, [&](const char* p, size_t n) { out.append(p, n); },
      [&](uint8_t b, bool utf8_control) {
        if (b < 0x20 || b == 0x7F || utf8_control) {
          // A C1 control written in UTF-8 is two bytes: one mark for it.
          if (!utf8_control || (b & 0xC0) != 0x80) out += control;
          return;
        }
        AppendUtf8(out, Cp437ToUnicode(b));
      });
  return out;
}

}  // namespace host

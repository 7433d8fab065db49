// The PSF loader on any bytes: it reads a font or says why not; a font it reads
// draws every CP437 byte at every pixel of its cell without reading out of its
// glyphs (AddressSanitizer watches them), and its Unicode look-ups answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "host/core/psf_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::PsfFont font;
  std::string error;
  if (!font.parse(std::vector<uint8_t>(data, data + size), error)) {
    fuzz::Check(!error.empty(), "the loader refused a font without a reason");
    fuzz::Check(!font.loaded(), "a refused font counts as loaded");
    return 0;
  }
  fuzz::Check(font.loaded() && font.width() > 0 && font.height() > 0, "a font without a cell");
  unsigned ink = 0;
  for (int ch = 0; ch < 256; ++ch)
    for (int y = 0; y < font.height(); ++y)
      for (int x = 0; x < font.width(); ++x) ink += font.pixel(uint8_t(ch), x, y);
  for (char32_t cp : {U'\0', U' ', U'A', U'\u2588', U'\u263A', U'\uFFFD', U'\U0010FFFF'}) {
    const int64_t g = font.glyph_of_unicode(cp);
    fuzz::Check(g >= -1, "a code point drawn by a negative glyph");
  }
  // The pixels are read, not optimised away.
  static volatile unsigned drawn = 0;
  drawn = drawn + ink;
  return 0;
}

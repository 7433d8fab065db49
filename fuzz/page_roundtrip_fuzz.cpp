// The page encoder's round trip: a screen made from the input (triples of
// count, character and attribute filling the cells in order; the cells left
// over are blanks in attribute 07h) is encoded, checked and decoded again. The
// encoder takes exactly the screens the form can hold: no 00h character or
// attribute, a last row of blanks in one attribute.
#include <cstddef>
#include <cstdint>

#include "fuzz/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pagecoder::Screen screen;
  screen.chars.fill(0x20);
  screen.attrs.fill(0x07);
  size_t cell = 0;
  for (size_t i = 0; i + 3 <= size && cell < screen.chars.size(); i += 3) {
    for (int n = 0; n <= data[i] && cell < screen.chars.size(); ++n, ++cell) {
      screen.chars[cell] = data[i + 1];
      screen.attrs[cell] = data[i + 2];
    }
  }
  bool holdable = true;
  for (int i = 0; i < pagecoder::kCells; ++i) {
    const size_t c = size_t(i);
    if (screen.chars[c] == 0 || screen.attrs[c] == 0) holdable = false;
    if (i >= pagecoder::kLastRowCell &&
        (screen.chars[c] != 0x20 || screen.attrs[c] != screen.attrs[pagecoder::kLastRowCell]))
      holdable = false;
  }
  fuzz::Check(fuzz::EncodeAndCheck(screen) == holdable,
              "the encoder's choice differs from what the form can hold");
  return 0;
}

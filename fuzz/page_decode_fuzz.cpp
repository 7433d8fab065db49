// The show's page decoders and the page checker on any bytes. The decoders
// trust their pages (they are the program's constant data), so the input is
// followed by 00h bytes, which end any decoding; within that, neither decoder
// reads or writes out of bounds. A page the checker accepts decodes to a
// screen that the encoder takes again, into a page that decodes the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> page(data, data + size);
  page.resize(size + 8, 0);  // any decoding stops within eight 00h bytes
  const pagecoder::Screen screen = fuzz::DecodeScreen(page);
  if (pagecoder::CheckPage(data, size).ok())
    fuzz::Check(fuzz::EncodeAndCheck(screen), "the encoder refused a page the checker accepts");
  return 0;
}

// The page-source parser on any text: it reads it or says why not, and a
// screen it reads goes through the encoder's round trip.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto screen =
      pagecoder::ParsePageSource(std::string(reinterpret_cast<const char*>(data), size), error);
  if (!screen) {
    fuzz::Check(!error.empty(), "the parser refused a source without a reason");
    return 0;
  }
  fuzz::EncodeAndCheck(*screen);
  return 0;
}

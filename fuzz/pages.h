// Pages for the page fuzz targets: a screen read back from page bytes through
// the show's decoders, and the checks that a page made by the encoder keeps
// the form and decodes to the screen it was made from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "screenshow/pages.h"
#include "tools/pagecoder.h"

namespace fuzz {

// The screen that the show's decoders make of `page` (which ends in enough 00h
// bytes for any decoding to stop inside it).
inline pagecoder::Screen DecodeScreen(const std::vector<uint8_t>& page) {
  screenshow::TextBuffer text{};
  screenshow::AttributeBuffer attrs{};
  const uint16_t text_bytes = screenshow::DecodeText(page.data(), text);
  Check(text_bytes <= page.size(), "the text decoder read past the page");
  bool ended = false;
  for (uint8_t c : text) ended = ended || c == 0;
  Check(ended, "the decoded text has no end mark");
  screenshow::DecodeAttributes(page.data() + text_bytes, attrs);
  pagecoder::Screen s;
  for (int i = 0; i < pagecoder::kCells; ++i) {
    s.chars[size_t(i)] = text[size_t(i)];
    s.attrs[size_t(i)] = attrs[size_t(i)];
  }
  return s;
}

// Encodes `screen`; when the encoder takes it, the page keeps every rule and
// decodes to the same screen. Returns whether the encoder took it.
inline bool EncodeAndCheck(const pagecoder::Screen& screen) {
  std::string error;
  const auto page = pagecoder::EncodePage(screen, error);
  if (!page) {
    Check(!error.empty(), "the encoder refused a screen without a reason");
    return false;
  }
  Check(pagecoder::CheckPage(*page).ok(), "the encoder made a page that breaks a rule");
  std::vector<uint8_t> padded = *page;
  padded.resize(padded.size() + 8, 0);
  const pagecoder::Screen back = DecodeScreen(padded);
  Check(back.chars == screen.chars, "an encoded page decodes to other characters");
  Check(back.attrs == screen.attrs, "an encoded page decodes to other attributes");
  return true;
}

}  // namespace fuzz

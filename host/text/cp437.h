// Code page 437 as the PC's text screen shows it: the Unicode glyph of every
// byte (00h blank, 01h-1Fh the smileys and arrows, 7Fh the house), used by the
// terminal back end so that no byte of the PC screen reaches the host as itself,
// by the window and the pictures to find the glyph in a font, and by the page
// encoder to read page sources.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

const std::array<char32_t, 256>& Cp437Table();
inline char32_t Cp437ToUnicode(uint8_t byte) {
  return Cp437Table()[byte];
}
// The byte whose glyph is `cp` (a space is 20h), or -1 when none is.
int Cp437FromUnicode(char32_t cp);

}  // namespace host

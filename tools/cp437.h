// Code page 437, the PC's only character set: the Unicode glyph of each byte
// as the text screen draws it, and the way back for page sources written in
// UTF-8.
#pragma once

#include <cstdint>

namespace pagecoder {

char32_t UnicodeFromCp437(uint8_t byte);
// The byte that shows `cp` (never 00h; a space is 20h), or -1 when no byte does.
int Cp437FromUnicode(char32_t cp);

}  // namespace pagecoder

// The PC's font for the window and the pictures, read from a console font
// file, gzip'd or not (the font itself: host/core/psf_font.h).
#pragma once

#include <cstdint>
#include <string>

#include "host/core/psf_font.h"

namespace host {

// The system's console font in the PC's 8x16 shapes.
inline constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

// The most a font file may hold, read as it is and uncompressed: far more
// than any console font (the PC's 8x16 font is 4 KiB, a large Unicode font a
// few hundred), so that a wrong file is refused rather than read without end.
inline constexpr uint64_t kMaxFontFileBytes = 4u << 20;
inline constexpr uint64_t kMaxFontBytes = 4u << 20;

// Loads a font file (a regular file only, within the sizes above) into
// `font`; false with the reason in `error`.
bool LoadFont(const std::string& path, PsfFont& font, std::string& error);

}  // namespace host

// The IBM adapters' own character generators, as Debian's fonts-pc holds them:
// outlines drawn on the ROM's pixel grid, read with FreeType at the size where
// one advance is one cell and rendered without smoothing into the glyph
// bitmaps the renderer draws (host/core/psf_font.h). FreeType is opened with
// dlopen the first time a font is read, so that a run drawing no pixels never
// maps it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/psf_font.h"

namespace host {

inline constexpr const char* kPcFontDir = "/usr/share/fonts/pc";

enum class PcFont { cga, ega, mda, vga, vga9 };

struct PcFontFace {
  PcFont font;
  const char* name;  // as --font names it
  const char* file;  // in kPcFontDir
  int width;         // the cell, in pixels
  int height;
};
const PcFontFace& FaceOf(PcFont font);
// The font that `name` ("cga", "ega", "mda", "vga", "vga9") names.
std::optional<PcFont> PcFontNamed(std::string_view name);

// Reads the adapter's font from `dir` into `font`; false with the reason in
// `error` (FreeType missing, the file missing or unreadable, cells of
// another size). Each of the 256 bytes of code page 437 gets the glyph of its
// Unicode code point (00h blank, as in the ROM). Ink an outline has outside
// its cell is left out, and the bytes whose glyphs had some go to `spilled`.
bool LoadPcFont(PcFont which, PsfFont& font, std::string& error,
                const std::string& dir = kPcFontDir, std::vector<uint8_t>* spilled = nullptr);

}  // namespace host

// pcfont NAME OUT.psf: writes an adapter's font (cga, ega, mda, vga, vga9) as
// the host draws it, as a PSF2 file, for the web page, which has no FreeType
// and draws the same glyphs from these. Without fonts-pc it writes the
// console font, as a run under --font=auto would draw.
#include <cstdio>
#include <string>
#include <vector>

#include "host/media/font.h"
#include "host/media/output_file.h"

int main(int argc, char** argv) {
  if (argc != 3 || !host::PcFontNamed(argv[1])) {
    std::fprintf(stderr, "usage: pcfont cga|ega|mda|vga|vga9 OUT.psf\n");
    return 2;
  }
  host::FontBook fonts(true);
  host::PictureLook look;
  look.pc = host::PcFontNamed(argv[1]);
  std::string error;
  const host::PsfFont* font = fonts.font(look, error);
  std::vector<uint8_t> bytes = font ? font->psf2() : std::vector<uint8_t>{};
  if (bytes.empty() || !host::WholeFile(argv[2]).write(bytes.data(), bytes.size(), error)) {
    std::fprintf(stderr, "pcfont: %s\n", error.empty() ? "no font" : error.c_str());
    return 1;
  }
  return 0;
}

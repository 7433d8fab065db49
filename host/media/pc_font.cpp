#include "host/media/pc_font.h"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <vector>

#include "host/text/cp437.h"

namespace host {

namespace {

constexpr std::array<PcFontFace, 5> kFaces = {{
    {PcFont::cga, "cga", "Px_IBM_CGA.ttf", 8, 8},
    {PcFont::ega, "ega", "Px_IBM_EGA8.ttf", 8, 14},
    {PcFont::mda, "mda", "Px_IBM_MDA.ttf", 9, 14},
    {PcFont::vga, "vga", "Px_IBM_VGA8.ttf", 8, 16},
    {PcFont::vga9, "vga9", "Px_IBM_VGA9.ttf", 9, 16},
}};

// The few FreeType calls the fonts need, found in the library once opened.
struct FreeType {
  decltype(&FT_Init_FreeType) init = nullptr;
  decltype(&FT_Done_FreeType) done = nullptr;
  decltype(&FT_New_Face) new_face = nullptr;
  decltype(&FT_Done_Face) done_face = nullptr;
  decltype(&FT_Set_Pixel_Sizes) set_pixel_sizes = nullptr;
  decltype(&FT_Get_Char_Index) char_index = nullptr;
  decltype(&FT_Load_Glyph) load_glyph = nullptr;
};

template <typename F>
bool Find(void* lib, const char* name, F& f) {
  f = reinterpret_cast<F>(::dlsym(lib, name));
  return f != nullptr;
}

// The library, opened on first use and never closed; null with the reason
// when it cannot be.
const FreeType* OpenFreeType(std::string& error) {
  static FreeType ft;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    void* lib = ::dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = ::dlerror();
      failure = std::string("cannot load FreeType: ") + (why ? why : "not found");
    } else if (!(Find(lib, "FT_Init_FreeType", ft.init) && Find(lib, "FT_Done_FreeType", ft.done) &&
                 Find(lib, "FT_New_Face", ft.new_face) && Find(lib, "FT_Done_Face", ft.done_face) &&
                 Find(lib, "FT_Set_Pixel_Sizes", ft.set_pixel_sizes) &&
                 Find(lib, "FT_Get_Char_Index", ft.char_index) &&
                 Find(lib, "FT_Load_Glyph", ft.load_glyph))) {
      failure = "cannot load FreeType: a call is missing from the library";
    }
  }
  if (!failure.empty()) {
    error = failure;
    return nullptr;
  }
  return &ft;
}

// Draws every byte's glyph of `face` (already at its size) into `bits`,
// leaving out (and telling `spilled` of) any ink outside the cell.
bool DrawGlyphs(const FreeType& ft, FT_Face face, const PcFontFace& cell, int ascender,
                std::vector<uint8_t>& bits, std::vector<uint8_t>* spilled, std::string& error) {
  const int row_bytes = (cell.width + 7) / 8;
  bits.assign(size_t(256 * row_bytes * cell.height), 0);
  for (int b = 0; b < 256; ++b) {
    FT_UInt index = ft.char_index(face, FT_ULong(Cp437ToUnicode(uint8_t(b))));
    if (b == 0 || index == 0) continue;  // blank, as the ROM's 00h
    // The outlines lie on the pixel grid: hinting would change nothing but
    // the time (three times as long).
    constexpr FT_Int32 kLoad = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING;
    if (ft.load_glyph(face, index, kLoad) != 0) {
      error = "cannot draw the glyph of byte " + std::to_string(b);
      return false;
    }
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO && bm.rows > 0) {
      error = "the glyphs are not drawn in one bit a pixel";
      return false;
    }
    uint8_t* glyph = &bits[size_t(b * row_bytes * cell.height)];
    for (int y = 0; y < int(bm.rows); ++y) {
      const uint8_t* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
      const int cy = ascender - g->bitmap_top + y;
      for (int x = 0; x < int(bm.width); ++x) {
        if (!((src[x >> 3] >> (7 - (x & 7))) & 1)) continue;
        const int cx = g->bitmap_left + x;
        if (cx < 0 || cx >= cell.width || cy < 0 || cy >= cell.height) {
          if (spilled && (spilled->empty() || spilled->back() != b)) spilled->push_back(uint8_t(b));
          continue;
        }
        glyph[cy * row_bytes + (cx >> 3)] |= uint8_t(0x80 >> (cx & 7));
      }
    }
  }
  return true;
}

// The size in pixels an em at which one advance is `cell.width` pixels.
FT_UInt PixelSize(FT_Face face, const PcFontFace& cell) {
  const long em = face->units_per_EM, advance = face->max_advance_width;
  return FT_UInt((em * cell.width + advance / 2) / advance);
}

}  // namespace

const PcFontFace& FaceOf(PcFont font) {
  return kFaces[size_t(font)];
}

std::optional<PcFont> PcFontNamed(std::string_view name) {
  for (const PcFontFace& f : kFaces)
    if (name == f.name) return f.font;
  return std::nullopt;
}

bool LoadPcFont(PcFont which, PsfFont& font, std::string& error, const std::string& dir,
                std::vector<uint8_t>* spilled) {
  const PcFontFace& cell = FaceOf(which);
  const std::string path = dir + "/" + cell.file;
  const FreeType* ft = OpenFreeType(error);
  if (!ft) return false;
  FT_Library lib = nullptr;
  if (ft->init(&lib) != 0) {
    error = "cannot start FreeType";
    return false;
  }
  FT_Face face = nullptr;
  bool ok = false;
  if (ft->new_face(lib, path.c_str(), 0, &face) != 0) {
    error = path + ": cannot read the font (is fonts-pc installed?)";
  } else if (!FT_IS_SCALABLE(face) || face->max_advance_width <= 0 ||
             ft->set_pixel_sizes(face, 0, PixelSize(face, cell)) != 0) {
    error = path + ": cannot be drawn at " + std::to_string(cell.width) + " pixels an advance";
  } else {
    // One advance must be one cell and the ascent and descent its height:
    // else the outlines are not the adapter's grid.
    const int advance = int(face->size->metrics.max_advance >> 6);
    const int ascender = int((face->size->metrics.ascender + 32) >> 6);
    const int descender = int((-face->size->metrics.descender + 32) >> 6);
    std::vector<uint8_t> bits;
    if (advance != cell.width || ascender + descender != cell.height) {
      error = path + ": its cells are " + std::to_string(advance) + "x" +
              std::to_string(ascender + descender) + " pixels, not " + std::to_string(cell.width) +
              "x" + std::to_string(cell.height);
    } else if (!DrawGlyphs(*ft, face, cell, ascender, bits, spilled, error)) {
      error = path + ": " + error;
    } else {
      font = PsfFont::FromCp437Glyphs(cell.width, cell.height, std::move(bits));
      ok = true;
    }
  }
  if (face) ft->done_face(face);
  ft->done(lib);
  return ok;
}

}  // namespace host
